/*
 * Implements the three audio devices over one AudioSource, each counting the frames it has
 * rendered in taken_. The null device renders only when the caller advances the game clock, paying
 * off the gap between FramesAtMs and what it already took. The paced null device does the same
 * from its own thread, using steady-clock time since it was built. The SDL device opens a 16-bit
 * stereo SDL output at kDeviceRate whose callback renders straight into SDL's buffer.
 */
#include "platform/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

namespace kova {

// NullAudioDevice

NullAudioDevice::NullAudioDevice(AudioSource& source)
    : source_(source), scratch_(kChunk * kDeviceChannels) {}

// A clock that did not move on, or moved back, gives 0 rather than wrapping the unsigned
// difference.
uint64_t NullAudioDevice::FramesDue(int64_t ms) const {
  const uint64_t owed = FramesAtMs(ms);
  return owed > taken_ ? owed - taken_ : 0;
}

void NullAudioDevice::Take(uint64_t frames) {
  while (frames > 0) {
    // Pieces of at most kChunk let scratch_, sized kChunk stereo frames, hold every render; 2,500
    // frames render as 1,024, 1,024 and 452.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, kChunk));
    source_.Render(scratch_.data(), n);
    taken_ += n;
    frames -= n;
  }
}

// PacedNullDevice

PacedNullDevice::PacedNullDevice(AudioSource& source, int32_t periodMs)
    : source_(source), periodMs_(std::max(periodMs, 1)) {
  // The thread starts at once; the destructor sets stop_ and joins, so the thread is gone before
  // source_ or the device can go away.
  thread_ = std::thread([this] { Run(); });
}

PacedNullDevice::~PacedNullDevice() {
  stop_ = true;
  thread_.join();
}

void PacedNullDevice::Run() {
  using Clock = std::chrono::steady_clock;
  std::vector<int16_t> scratch;
  const auto start = Clock::now();
  uint64_t taken = 0;
  while (!stop_) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const uint64_t owed = FramesAtMs(elapsed);
    // With 1,000 ms elapsed, 44,100 frames are owed; after 43,659 taken, 441 are rendered.
    if (owed > taken) {
      const size_t n = static_cast<size_t>(owed - taken);
      scratch.resize(n * kDeviceChannels);
      source_.Render(scratch.data(), n);
      // Advancing to owed means a late wake catches up in one larger render instead of losing
      // frames.
      taken = owed;
      taken_ = taken;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs_));
  }
}

// SdlAudioDevice

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::Open(AudioSource& source, std::string& error) {
  std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(source));
  // The audio subsystem is quit in the destructor only when this call started it, so an owner that
  // started it keeps it.
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return nullptr;
    }
    device->ownsSubsystem_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = kDeviceChannels;
  want.samples = 1024;
  want.callback = &SdlAudioDevice::Callback;
  want.userdata = device.get();
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts whatever the hardware takes from this format.
  device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device->id_ == 0) {
    error = SDL_GetError();
    return nullptr;  // the destructor gives the subsystem back
  }
  return device;
}

SdlAudioDevice::~SdlAudioDevice() {
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::Start() { SDL_PauseAudioDevice(id_, 0); }

bool SdlAudioDevice::Failed() const {
  return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
}

void SdlAudioDevice::Callback(void* self, uint8_t* stream, int bytes) {
  auto* device = static_cast<SdlAudioDevice*>(self);
  // A frame is 2 channels x 2 bytes, so 4,096 bytes are 1,024 frames.
  const size_t frames = static_cast<size_t>(bytes) / (sizeof(int16_t) * kDeviceChannels);
  device->source_.Render(reinterpret_cast<int16_t*>(stream), frames);
  device->taken_ += frames;
}

}  // namespace kova
