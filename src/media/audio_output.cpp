#include "media/audio_output.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace kova {

namespace {
// How often the paced null device takes frames after the SDL device was lost.
constexpr int32_t kPacedPeriodMs = 10;
}  // namespace

std::unique_ptr<AudioDevice> AudioOutput::OpenDevice(const AudioOptions& options,
                                                     AudioSource& source) {
  if (options.headless || options.noAudio) return std::make_unique<NullAudioDevice>(source);
  if (options.pacedNull) return std::make_unique<PacedNullDevice>(source, kPacedPeriodMs);
  std::string error;
  if (auto device = SdlAudioDevice::Open(source, error)) return device;
  std::fprintf(stderr, "kova: no sound device (%s): playing silently\n", error.c_str());
  return std::make_unique<NullAudioDevice>(source);
}

AudioOutput::AudioOutput(const AudioOptions& options)
    : mix_(mixLock_),
      library_(mixLock_),
      synth_(MidiSynthOptions{.soundFont = options.soundFont, .polyphony = 256, .warn = {}}),
      movies_(mixLock_),
      device_(OpenDevice(options, mix_)),
      clockedDevice_(device_->Clocked() ? static_cast<NullAudioDevice*>(device_.get()) : nullptr),
      waveOut_(mixLock_, options.delayMs, [this] { return NowMs(); }, !device_->Clocked()) {
  if (!options.capture.empty()) mix_.StartCapture(options.capture);
  mix_.Attach(FinalMix::Slot::kWaveOut, &waveOut_);
  mix_.Attach(FinalMix::Slot::kLibrary, &library_);
  mix_.Attach(FinalMix::Slot::kMidi, &synth_);
  mix_.Attach(FinalMix::Slot::kMovie, &movies_);
  if (!clockedDevice_) library_.StartWorker();
  device_->Start();
}

AudioOutput::~AudioOutput() { Stop(); }

int64_t AudioOutput::NowMs() {
  if (clockedDevice_) return clockMs_.load();
  return static_cast<int64_t>(MonotonicMs());
}

void AudioOutput::PauseMs(int32_t ms) {
  // By the game clock no time passes inside a frame.
  if (!clockedDevice_ && ms > 0) SleepMs(static_cast<uint32_t>(ms));
}

bool AudioOutput::BeatsEnabled() const {
  return std::any_of(beats_.begin(), beats_.end(), [](const TMMTimer* t) { return t->Enabled(); });
}

void AudioOutput::TakeTo(int64_t ms) {
  uint64_t due = clockedDevice_->FramesDue(ms);
  while (due > 0) {
    const uint64_t n = std::min<uint64_t>(due, VoiceMixer::kRingFrames / 2);
    library_.FillAhead(static_cast<size_t>(n));
    movies_.FillAhead(static_cast<size_t>(n));
    clockedDevice_->Take(n);
    due -= n;
  }
}

void AudioOutput::EndFrame(int64_t gameClockMs) {
  if (stopped_) return;
  if (!clockedDevice_) {
    if (device_->Failed()) {
      std::fprintf(stderr, "kova: the sound device stopped: playing silently\n");
      device_ = std::make_unique<PacedNullDevice>(mix_, kPacedPeriodMs);
    }
    return;
  }
  // Every pump the frame's clock passes, at the time it falls due, then the frame's samples.
  const int64_t wake = waveOut_.WakeMs();
  const int64_t from = clockMs_.load();
  if (wake > 0)
    for (int64_t t = (from / wake + 1) * wake; t <= gameClockMs; t += wake) {
      clockMs_.store(t);
      waveOut_.Pump();
    }
  // A MIDI step at every multiple of 10 ms, after the samples before it: notes start exactly
  // on their step in every run.
  if (BeatsEnabled())
    for (int64_t t = (from / TMidiPlayV::kStepMs + 1) * TMidiPlayV::kStepMs; t <= gameClockMs;
         t += TMidiPlayV::kStepMs) {
      TakeTo(t);
      clockMs_.store(t);
      for (TMMTimer* beat : beats_)
        beat->Pulse();
    }
  clockMs_.store(std::max(gameClockMs, from));
  TakeTo(gameClockMs);
}

void AudioOutput::Stop() {
  if (stopped_) return;
  stopped_ = true;
  device_.reset();  // no more callbacks
  library_.StopWorker();
  waveOut_.Close();
  mix_.StopCapture();
}

}  // namespace kova
