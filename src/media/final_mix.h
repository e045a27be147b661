// The final mix stage: fixed input slots added in a fixed order, with saturation after each add,
// into what the device takes; and the capture of everything the device takes.
//
// Lock order (outer first): TWavOut's Lock / a voice's decode lock -> the mix lock. The device
// thread takes only the mix lock, for one Render; nothing decodes or allocates while holding it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio_device.h"

namespace kova {

class WavFileWriter;

// Saturating add of `count` samples of `src` into `dst`.
void AddSaturating(int16_t* dst, const int16_t* src, size_t count);

// A source of the final mix. AddInto runs on the device thread under the mix lock: it adds its
// sound into `mix` (2 x frames samples), saturating after each add, and never blocks for long.
class MixInput {
 public:
  virtual ~MixInput() = default;
  virtual void AddInto(int16_t* mix, size_t frames) = 0;
};

class FinalMix : public AudioSource {
 public:
  // In the order they are added.
  enum class Slot { kWaveOut, kLibrary, kMidi, kMovie };
  static constexpr size_t kSlotCount = 4;

  explicit FinalMix(std::mutex& mixLock);
  ~FinalMix() override;
  FinalMix(const FinalMix&) = delete;
  FinalMix& operator=(const FinalMix&) = delete;

  // Plugs a source into its slot (nil empties it); the source must stay until it is unplugged.
  void Attach(Slot slot, MixInput* input);
  // Appends everything the device takes from now on to a 44,100 Hz 16-bit stereo WAV. Throws
  // Error when the file cannot be created.
  void StartCapture(const std::string& path);
  // Finishes the file (its sizes final); a message on stderr when that fails.
  void StopCapture();
  bool Capturing() const;

  void Render(int16_t* interleaved, size_t frames) override;

 private:
  std::mutex& mixLock_;
  std::array<MixInput*, kSlotCount> slots_{};
  std::unique_ptr<WavFileWriter> capture_;
};

}  // namespace kova
