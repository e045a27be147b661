/*
 * Render zeroes the device buffer and lets each attached input add its sound in slot order. If a
 * capture is running, it then appends the finished buffer to the WAV writer, all under the mix
 * lock shared with the sources. StartCapture creates the file before it takes the lock.
 * StopCapture takes the writer out under the lock and finishes it afterwards, so finishing the
 * file never holds up the device thread.
 */
#include "media/final_mix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "media/wav_file.h"

namespace kova {

void AddSaturating(int16_t* dst, const int16_t* src, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t sum = int32_t{dst[i]} + int32_t{src[i]};
    // For example, 30,000 + 10,000 = 40,000 is clamped to 32,767; the sum is done in int32_t so it
    // cannot wrap.
    dst[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  }
}

FinalMix::FinalMix(std::mutex& mixLock) : mixLock_(mixLock) {}

FinalMix::~FinalMix() { StopCapture(); }

void FinalMix::Attach(Slot slot, MixInput* input) {
  std::lock_guard lock(mixLock_);
  slots_[static_cast<size_t>(slot)] = input;
}

void FinalMix::StartCapture(const std::string& path) {
  // The writer is built before the lock is taken, so a throw here leaves any running capture in
  // place.
  auto writer = std::make_unique<WavFileWriter>(path, MakePcmFormat(kDeviceChannels, kDeviceRate, 16));
  std::lock_guard lock(mixLock_);
  capture_ = std::move(writer);
}

void FinalMix::StopCapture() {
  std::unique_ptr<WavFileWriter> writer;
  {
    std::lock_guard lock(mixLock_);
    // Once the writer has been moved out, Render sees no capture and stops appending before Finish
    // runs.
    writer = std::move(capture_);
  }
  if (!writer) return;
  try {
    writer->Finish();
  } catch (const Error& e) {
    std::fprintf(stderr, "kova: audio capture: %s\n", e.what());
  }
}

bool FinalMix::Capturing() const {
  std::lock_guard lock(mixLock_);
  return capture_ != nullptr;
}

void FinalMix::Render(int16_t* interleaved, size_t frames) {
  std::lock_guard lock(mixLock_);
  // The buffer must start silent because every input adds into it rather than writing over it.
  std::memset(interleaved, 0, frames * kDeviceChannels * sizeof(int16_t));
  for (MixInput* input : slots_)
    if (input) input->AddInto(interleaved, frames);
  if (!capture_) return;
  try {
    capture_->Append({reinterpret_cast<const uint8_t*>(interleaved),
                      frames * kDeviceChannels * sizeof(int16_t)});
  } catch (const Error& e) {
    // Hardened: a capture the disk refuses or that would pass 4 GiB stops, as a valid file.
    std::fprintf(stderr, "kova: audio capture stopped: %s\n", e.what());
    try {
      // A failure of Finish is ignored here; the writer is dropped anyway, and later renders skip
      // the capture.
      capture_->Finish();
    } catch (const Error&) {
    }
    capture_.reset();
  }
}

}  // namespace kova
