// The wave-output mixer: buffers over decoded streams mixed, DelayTime ms at a time, into blocks
// that the final mix plays back to back (silence when none is queued). At most two blocks are
// queued, so what is heard lags the mixer by one to two blocks.
//
// Lock order: Lock (everything of the mixer and its buffers, held while reading streams) -> the
// mix lock (the queue of blocks, also taken by the device thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/final_mix.h"
#include "media/voice.h"

namespace kova {

class WavBufferImpl;

class WaveOutMixer : public TWavOut, public MixInput {
 public:
  // `now` gives the "system milliseconds" (the game clock with a clocked device). `threaded`:
  // Open starts the output thread; otherwise the owner calls Pump.
  WaveOutMixer(std::mutex& mixLock, int32_t delayMs, std::function<int64_t()> now, bool threaded);
  ~WaveOutMixer() override;
  WaveOutMixer(const WaveOutMixer&) = delete;
  WaveOutMixer& operator=(const WaveOutMixer&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() const override;
  TWavBuffer* AddBuffer(const PcmFormat& format, PcmDecoder* stream) override;
  void RemoveBuffer(TWavBuffer* buffer) override;
  int32_t BlockBytes() const override { return blockBytes_; }
  int32_t DelayTime() const { return delayMs_; }
  // How often the output thread pumps: DelayTime / 4 ms.
  int32_t WakeMs() const { return delayMs_ / 4; }

  // Drops the blocks played, then twice, while at most one block is queued and a buffer is
  // active, mixes a block and queues it (or drops it when nothing was mixed).
  void Pump();
  // Blocks queued on the device and not yet played.
  int QueuedBlocks() const;
  void AddInto(int16_t* mix, size_t frames) override;

 private:
  friend class WavBufferImpl;
  struct MemPair {
    std::vector<int16_t> block;
    bool used = false;
    bool done = false;  // played by the device (guarded by the mix lock)
  };
  // Mixes every buffer into `block`; true when one contributed. Under Lock.
  bool MixBlock(int16_t* block);
  size_t TakePair();
  void ThreadLoop();
  void StopThread();
  void ResetDevice();

  std::mutex& mixLock_;
  const int32_t delayMs_;
  const int32_t blockBytes_;
  std::function<int64_t()> now_;
  const bool threaded_;

  mutable std::mutex lock_;  // Lock
  bool open_ = false;
  std::vector<std::unique_ptr<WavBufferImpl>> buffers_;
  std::vector<WavBufferImpl*> active_;
  std::vector<MemPair> pairs_;
  std::vector<size_t> primaries_;  // pairs written to the device, oldest first
  // Guarded by the mix lock: what the device plays, oldest first, and how far into the first.
  std::deque<size_t> queue_;
  size_t playOffset_ = 0;

  std::mutex threadMutex_;
  std::condition_variable threadWake_;
  bool threadStop_ = false;
  std::thread thread_;
};

}  // namespace kova
