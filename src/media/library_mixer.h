// The library items' mixer: voices over decoders, each with a ring of converted frames that a
// decoder worker (or, with a clocked device, the frame thread) fills ahead and the device thread
// drains. Voices are mixed in creation order with saturation after each add.
//
// Lock order: a voice's decode lock -> the mix lock. The device thread takes only the mix lock;
// the worker holds a decode lock only while decoding that voice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/final_mix.h"
#include "media/voice.h"

namespace kova {

class VoiceCore;

// Gain in 1/65,536 of 10^(centibels / 2000): exactly 65,536 at 0 and above, 0 at -10,000 and
// below.
int32_t GainQ16(int32_t centibels);

class VoiceMixer : public LibraryMixer, public MixInput {
 public:
  explicit VoiceMixer(std::mutex& mixLock);
  ~VoiceMixer() override;
  VoiceMixer(const VoiceMixer&) = delete;
  VoiceMixer& operator=(const VoiceMixer&) = delete;

  std::unique_ptr<LibraryVoice> AddVoice(std::unique_ptr<PcmDecoder> decoder) override;
  void AddInto(int16_t* mix, size_t frames) override;

  // Clocked devices: decodes on the calling thread until every playing voice holds `frames`
  // frames (or its end), before the device takes them. At most kRingFrames / 2.
  void FillAhead(size_t frames);
  // Threaded devices: one worker keeps every voice's ring full.
  void StartWorker();
  void StopWorker();

  static constexpr size_t kRingFrames = 16'384;

 private:
  friend class VoiceCore;
  void Unlink(VoiceCore* core);
  void WorkerLoop();
  // Nudges the worker (a voice started or moved).
  void Wake();

  std::mutex& mixLock_;
  // Guarded by the mix lock: mixed by the device thread in this order.
  std::vector<std::shared_ptr<VoiceCore>> voices_;
  std::mutex workerMutex_;
  std::condition_variable workerWake_;
  bool workerStop_ = false, workerNudged_ = false;
  std::thread worker_;
};

}  // namespace kova
