// The sound output: a source renders 44,100 Hz 16-bit stereo frames and a device takes them.
// The SDL device pulls from its own callback thread; the null device takes frames when the game
// clock says so (headless runs, no sound hardware), so runs without sound are exact and
// repeatable; the paced null device stands in for a lost SDL device at the machine's pace.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kova {

inline constexpr int kDeviceRate = 44'100;
inline constexpr int kDeviceChannels = 2;

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills `frames` stereo frames (2 x frames samples). Called on the device's thread; must not
  // block for long, allocate, or decode.
  virtual void Render(int16_t* interleaved, size_t frames) = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Begins taking frames (devices open quiet, so the owner can finish wiring first).
  virtual void Start() {}
  // True once the device stopped taking frames (unplugged, driver gone).
  virtual bool Failed() const = 0;
  // Whether frames are taken by the game clock (ClockTo) rather than by a thread of the device.
  virtual bool Clocked() const = 0;
  // Sample frames taken since the start.
  virtual uint64_t FramesTaken() const = 0;
};

// The sample frames owed at game time `ms`: floor(ms x 44.1).
constexpr uint64_t FramesAtMs(int64_t ms) {
  return ms <= 0 ? 0 : static_cast<uint64_t>(ms) * kDeviceRate / 1000;
}

// Takes frames by the game clock: after ClockTo(T) exactly floor(T x 44.1) frames were taken.
class NullAudioDevice : public AudioDevice {
 public:
  explicit NullAudioDevice(AudioSource& source);
  bool Failed() const override { return false; }
  bool Clocked() const override { return true; }
  uint64_t FramesTaken() const override { return taken_; }
  // Frames still owed at game time `ms` (0 when the clock did not move on).
  uint64_t FramesDue(int64_t ms) const;
  // Takes `frames` frames now, in pieces of at most kChunk.
  void Take(uint64_t frames);
  // Takes every frame owed at game time `ms`.
  void ClockTo(int64_t ms) { Take(FramesDue(ms)); }

  static constexpr size_t kChunk = 1024;

 private:
  AudioSource& source_;
  uint64_t taken_ = 0;
  std::vector<int16_t> scratch_;
};

// Takes frames at the machine's pace from a thread of its own, `period` ms at a time: what
// plays after the SDL device was lost, and the tests' stand-in for the SDL callback.
class PacedNullDevice : public AudioDevice {
 public:
  PacedNullDevice(AudioSource& source, int32_t periodMs);
  ~PacedNullDevice() override;
  PacedNullDevice(const PacedNullDevice&) = delete;
  PacedNullDevice& operator=(const PacedNullDevice&) = delete;
  bool Failed() const override { return false; }
  bool Clocked() const override { return false; }
  uint64_t FramesTaken() const override { return taken_.load(); }

 private:
  void Run();

  AudioSource& source_;
  int32_t periodMs_;
  std::atomic<uint64_t> taken_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One SDL audio device at 44,100 Hz, 16-bit, stereo (SDL converts for the hardware).
class SdlAudioDevice : public AudioDevice {
 public:
  // Nil with `error` set when no device opens.
  static std::unique_ptr<SdlAudioDevice> Open(AudioSource& source, std::string& error);
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;
  // The device was removed or stopped (SDL reports a disconnected device as stopped).
  void Start() override;
  bool Failed() const override;
  bool Clocked() const override { return false; }
  uint64_t FramesTaken() const override { return taken_.load(); }

 private:
  explicit SdlAudioDevice(AudioSource& source) : source_(source) {}
  static void Callback(void* self, uint8_t* stream, int bytes);

  AudioSource& source_;
  uint32_t id_ = 0;
  bool ownsSubsystem_ = false;
  std::atomic<uint64_t> taken_{0};
};

}  // namespace kova
