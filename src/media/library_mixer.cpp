#include "media/library_mixer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace kova {

int32_t GainQ16(int32_t centibels) {
  if (centibels >= 0) return 1 << 16;
  if (centibels <= -10'000) return 0;
  return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, centibels / 2000.0)));
}

namespace {

constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();
// Output frames decoded per step: bounds the time a decode lock is held.
constexpr size_t kDecodeStep = 1024;

int16_t Scale(int16_t s, int32_t gain) {
  return static_cast<int16_t>((int64_t{s} * gain + (1 << 15)) >> 16);
}

int16_t SaturatedSum(int16_t a, int16_t b) {
  return static_cast<int16_t>(std::clamp(int32_t{a} + int32_t{b}, -32768, 32767));
}

}  // namespace

// The state of one voice shared by the frame thread, the decoding side and the device thread.
// Decoding side (decode lock): decoder, converter, scratch, ring contents, written_, endAt_.
// Device side (mix lock): read_, consumed_ and the play state; the frame thread changes the
// play state under the mix lock too. Atomics let the decoding side look without the mix lock.
class VoiceCore {
 public:
  VoiceCore(std::mutex& mixLock, std::unique_ptr<PcmDecoder> decoder)
      : mixLock_(mixLock),
        decoder_(std::move(decoder)),
        converter_(decoder_->Format()),
        ring_(VoiceMixer::kRingFrames * kDeviceChannels),
        out_(kDecodeStep * kDeviceChannels) {
    const PcmFormat& f = decoder_->Format();
    const size_t align = std::max<size_t>(f.blockAlign, 1);
    // Enough whole source frames for one decode step at any rate, with the resampler's carry.
    srcCapacity_ = (kDecodeStep * f.rate / kOutputRate + 4) * align;
    src_.resize(srcCapacity_);
  }

  // Decodes until the ring holds `want` frames ahead of the device, the ring is full or the
  // stream ended. Caller holds decodeMutex.
  void Produce(size_t want) {
    // One step may overshoot `want` by a step; the ring keeps room for it.
    want = std::min(want, VoiceMixer::kRingFrames - kDecodeStep);
    const size_t align = std::max<size_t>(decoder_->Format().blockAlign, 1);
    bool justWrapped = false;
    while (endAt_.load() == kNoEnd) {
      const uint64_t written = written_.load(std::memory_order_relaxed);
      const uint64_t held = written - read_.load(std::memory_order_acquire);
      if (held >= want) return;
      const size_t step = std::min<size_t>(kDecodeStep, want - held);
      size_t bytes = std::min(converter_.SourceBytesFor(step), srcCapacity_ / align * align);
      bytes = std::max(bytes, align);
      const size_t got = decoder_->Read(src_.data(), bytes);
      const bool streamDone = decoder_->Position() >= decoder_->Size();
      if (got == 0) {
        // Hardened: a read of nothing before the end (a decode error) ends the voice, and so
        // does a stream that gives nothing right after a wrap (no endless loop).
        if (streamDone && repeat_.load() && !justWrapped && decoder_->Size() > 0) {
          decoder_->SetPosition(0);
          justWrapped = true;
          continue;
        }
        endAt_.store(written);
        return;
      }
      justWrapped = false;
      const size_t frames = converter_.Convert({src_.data(), got}, out_);
      for (size_t i = 0; i < frames; ++i) {
        const size_t slot = static_cast<size_t>((written + i) % VoiceMixer::kRingFrames);
        ring_[slot * 2] = out_[i * 2];
        ring_[slot * 2 + 1] = out_[i * 2 + 1];
      }
      written_.store(written + frames, std::memory_order_release);
      if (got < bytes && !streamDone) endAt_.store(written + frames);  // decode error
    }
  }

  // Device thread, mix lock held.
  void AddInto(int16_t* mix, size_t frames) {
    if (!Audible()) return;
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t avail = written_.load(std::memory_order_acquire) - read;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, avail));
    for (size_t i = 0; i < n; ++i) {
      const size_t slot = static_cast<size_t>((read + i) % VoiceMixer::kRingFrames);
      mix[i * 2] = SaturatedSum(mix[i * 2], Scale(ring_[slot * 2], gainLeft_));
      mix[i * 2 + 1] = SaturatedSum(mix[i * 2 + 1], Scale(ring_[slot * 2 + 1], gainRight_));
    }
    read_.store(read + n, std::memory_order_release);
    consumed_ += n;
    if (read + n >= endAt_.load()) atEnd_.store(true);
  }

  // Started, not paused, not at its end: what the decoding side fills and the device mixes.
  bool Audible() const { return started_.load() && !paused_.load() && !atEnd_.load(); }

  // Frame thread. Caller holds nothing.
  void Seek(int32_t ms) {
    ms = std::clamp(ms, 0, decoder_->LengthMs());
    std::lock_guard decode(decodeMutex);
    decoder_->SetPosition(PcmBytesAtMs(decoder_->Format(), ms));
    converter_.Reset();
    std::lock_guard mix(mixLock_);
    read_.store(written_.load());
    endAt_.store(kNoEnd);
    atEnd_.store(false);
    consumed_ = 0;
    baseFrames_ = FramesAtMs(ms);
  }

  std::mutex decodeMutex;
  std::mutex& mixLock_;
  std::unique_ptr<PcmDecoder> decoder_;
  SampleConverter converter_;
  std::vector<uint8_t> src_;
  size_t srcCapacity_ = 0;
  std::vector<int16_t> ring_, out_;
  std::atomic<uint64_t> written_{0}, read_{0}, endAt_{kNoEnd};
  std::atomic<bool> started_{false}, paused_{false}, atEnd_{false}, repeat_{false};
  // Mix lock.
  uint64_t consumed_ = 0, baseFrames_ = 0;
  int32_t gainLeft_ = 1 << 16, gainRight_ = 1 << 16;
  int32_t volume_ = 0, pan_ = 0;
};

namespace {

class Voice : public LibraryVoice {
 public:
  Voice(std::shared_ptr<VoiceCore> core, std::function<void(VoiceCore*)> unlink,
        std::function<void()> wake)
      : core_(std::move(core)), unlink_(std::move(unlink)), wake_(std::move(wake)) {}
  ~Voice() override { unlink_(core_.get()); }

  void Play() override {
    if (core_->atEnd_.load()) core_->Seek(0);
    {
      std::lock_guard mix(core_->mixLock_);
      core_->started_.store(true);
      core_->paused_.store(false);
    }
    wake_();
  }
  void Pause() override {
    std::lock_guard mix(core_->mixLock_);
    if (core_->started_.load()) core_->paused_.store(true);
  }
  bool IsPlaying() const override { return core_->Audible(); }
  bool IsPaused() const override { return core_->paused_.load(); }
  bool AtEnd() const override { return core_->atEnd_.load(); }
  int32_t LengthMs() const override { return core_->decoder_->LengthMs(); }
  int32_t PositionMs() const override {
    const int32_t length = LengthMs();
    if (core_->atEnd_.load()) return length;
    uint64_t frames;
    {
      std::lock_guard mix(core_->mixLock_);
      frames = core_->baseFrames_ + core_->consumed_;
    }
    const auto ms = static_cast<int64_t>(frames * 1000 / kOutputRate);
    if (length <= 0) return 0;
    if (core_->repeat_.load()) return static_cast<int32_t>(ms % length);
    return static_cast<int32_t>(std::min<int64_t>(ms, length));
  }
  void SetPositionMs(int32_t ms) override {
    core_->Seek(ms);
    wake_();
  }
  void SetVolume(int32_t centibels) override {
    std::lock_guard mix(core_->mixLock_);
    core_->volume_ = centibels;
    UpdateGains();
  }
  int32_t Volume() const override {
    std::lock_guard mix(core_->mixLock_);
    return core_->volume_;
  }
  void SetPan(int32_t pan) override {
    std::lock_guard mix(core_->mixLock_);
    core_->pan_ = std::clamp(pan, -10'000, 10'000);
    UpdateGains();
  }
  int32_t Pan() const override {
    std::lock_guard mix(core_->mixLock_);
    return core_->pan_;
  }
  void SetAutoRepeat(bool on) override { core_->repeat_.store(on); }
  bool AutoRepeat() const override { return core_->repeat_.load(); }

 private:
  // Mix lock held. Decibels add: the panned-away channel loses |pan| more hundredths.
  void UpdateGains() {
    const int32_t v = std::max(core_->volume_, -10'000);
    core_->gainLeft_ = GainQ16(v - std::max(core_->pan_, 0));
    core_->gainRight_ = GainQ16(v + std::min(core_->pan_, 0));
  }

  std::shared_ptr<VoiceCore> core_;
  std::function<void(VoiceCore*)> unlink_;
  std::function<void()> wake_;
};

}  // namespace

VoiceMixer::VoiceMixer(std::mutex& mixLock) : mixLock_(mixLock) {}

VoiceMixer::~VoiceMixer() { StopWorker(); }

std::unique_ptr<LibraryVoice> VoiceMixer::AddVoice(std::unique_ptr<PcmDecoder> decoder) {
  auto core = std::make_shared<VoiceCore>(mixLock_, std::move(decoder));
  {
    std::lock_guard mix(mixLock_);
    voices_.push_back(core);
  }
  return std::make_unique<Voice>(
      std::move(core), [this](VoiceCore* c) { Unlink(c); }, [this] { Wake(); });
}

void VoiceMixer::Unlink(VoiceCore* core) {
  std::shared_ptr<VoiceCore> last;  // freed outside the mix lock
  std::lock_guard mix(mixLock_);
  auto it = std::find_if(voices_.begin(), voices_.end(),
                         [core](const auto& v) { return v.get() == core; });
  if (it == voices_.end()) return;
  last = std::move(*it);
  voices_.erase(it);
}

void VoiceMixer::AddInto(int16_t* mix, size_t frames) {
  for (const auto& voice : voices_) voice->AddInto(mix, frames);
}

void VoiceMixer::FillAhead(size_t frames) {
  std::vector<std::shared_ptr<VoiceCore>> voices;
  {
    std::lock_guard mix(mixLock_);
    voices = voices_;
  }
  for (const auto& voice : voices) {
    if (!voice->Audible()) continue;
    std::lock_guard decode(voice->decodeMutex);
    voice->Produce(frames);
  }
}

void VoiceMixer::StartWorker() {
  if (worker_.joinable()) return;
  workerStop_ = false;
  worker_ = std::thread([this] { WorkerLoop(); });
}

void VoiceMixer::StopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(workerMutex_);
    workerStop_ = true;
  }
  workerWake_.notify_all();
  worker_.join();
}

void VoiceMixer::Wake() {
  {
    std::lock_guard lock(workerMutex_);
    workerNudged_ = true;
  }
  workerWake_.notify_all();
}

void VoiceMixer::WorkerLoop() {
  std::vector<std::shared_ptr<VoiceCore>> voices;
  for (;;) {
    {
      std::unique_lock lock(workerMutex_);
      workerWake_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return workerStop_ || workerNudged_; });
      if (workerStop_) return;
      workerNudged_ = false;
    }
    {
      std::lock_guard mix(mixLock_);
      voices = voices_;
    }
    for (const auto& voice : voices) {
      if (!voice->Audible()) continue;
      std::lock_guard decode(voice->decodeMutex);
      voice->Produce(kRingFrames);
    }
    voices.clear();
  }
}

}  // namespace kova
