#include "media/wave_out.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/audio_device.h"

namespace kova {

namespace {

constexpr int32_t kOutputBytesPerSecond = 176'400;
// Memory pairs made when the output opens.
constexpr size_t kInitialPairs = 4;

// The eight source formats the mixer expands in place; others go through the resampler.
bool ExpandsInPlace(const PcmFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.rate == 44'100 || f.rate == 22'050) &&
         (f.bits == 8 || f.bits == 16);
}

int16_t SampleAt(const uint8_t* bytes, size_t index, uint16_t bits) {
  if (bits == 8) return static_cast<int16_t>((int32_t{bytes[index]} - 128) * 256);
  int16_t s;
  std::memcpy(&s, bytes + index * 2, sizeof s);
  return s;
}

}  // namespace

class WavBufferImpl : public TWavBuffer {
 public:
  WavBufferImpl(WaveOutMixer& owner, const PcmFormat& format, PcmDecoder* stream)
      : owner_(owner),
        format_(format),
        stream_(stream),
        inPlace_(ExpandsInPlace(format)),
        scratch_(static_cast<size_t>(owner.blockBytes_) / sizeof(int16_t)) {
    if (!inPlace_) {
      // Hardened: rates and formats the in-place expansion does not know are resampled
      // instead of left silent.
      converter_.emplace(format);
      const size_t align = std::max<size_t>(format.blockAlign, 1);
      source_.resize((BlockFrames() * format.rate / kOutputRate + 4) * align);
    }
  }

  void Play() override {
    std::lock_guard lock(owner_.lock_);
    if (!owner_.open_) return;
    started_ = true;
    stopped_ = false;
    ended_ = false;
    if (std::find(owner_.active_.begin(), owner_.active_.end(), this) == owner_.active_.end())
      owner_.active_.push_back(this);
  }
  void Pause() override {
    std::lock_guard lock(owner_.lock_);
    if (!owner_.open_) return;
    Deactivate();
  }
  void SetPosition(int64_t bytes) override {
    std::lock_guard lock(owner_.lock_);
    const int64_t align = std::max<int64_t>(format_.blockAlign, 1);
    position_ = std::max<int64_t>(bytes, 0) / align * align;
    if (converter_) converter_->Reset();
  }
  void SetVolume(int32_t v) override {
    std::lock_guard lock(owner_.lock_);
    volume_ = std::clamp(v, 0, 256);
  }
  void SetRepeat(bool on) override {
    std::lock_guard lock(owner_.lock_);
    repeat_ = on;
  }
  bool IsFinished() const override {
    std::lock_guard lock(owner_.lock_);
    if (!owner_.open_) return true;
    if (!ended_) return false;
    return owner_.now_() - lastMix_ > 2 * int64_t{owner_.delayMs_} + 10;
  }
  int64_t PlayingPosition() const override {
    std::lock_guard lock(owner_.lock_);
    const int64_t e = std::max<int64_t>(owner_.now_() - lastMix_, 0);
    const int64_t twoBlocks = 2 * int64_t{owner_.delayMs_};
    if (e >= twoBlocks) return position_;
    const double r = static_cast<double>(format_.bits) * format_.channels * format_.rate / 8000.0;
    const int64_t heard = position_ - std::llround(twoBlocks * r) + std::llround(e * r);
    return std::clamp<int64_t>(heard, 0, stream_->Size());
  }
  bool Started() const override {
    std::lock_guard lock(owner_.lock_);
    return started_;
  }
  bool Stopped() const override {
    std::lock_guard lock(owner_.lock_);
    return stopped_;
  }

  // Under Lock: stopped and out of the active list.
  void Deactivate() {
    stopped_ = true;
    auto& active = owner_.active_;
    active.erase(std::remove(active.begin(), active.end(), this), active.end());
  }

  // Under Lock: adds one block of this buffer into `block`; false when it did not take part.
  bool MixInto(int16_t* block) {
    // Hardened: a buffer made and never played stays silent (only started buffers mix).
    if (stream_->Size() <= 0 || ended_ || stopped_ || !started_) return false;
    const size_t frames = BlockFrames();
    if (inPlace_)
      ExpandInPlace(frames);
    else
      Resample(frames);
    position_ = stream_->Position();
    // Hardened: a repeating buffer whose block ends exactly at the stream's end goes on from
    // the start instead of counting as ended (a loop never ends).
    if (repeat_ && !ended_ && position_ >= stream_->Size()) position_ = 0;
    ended_ = ended_ || position_ >= stream_->Size();
    if (volume_ < 255)
      for (int16_t& s : scratch_) s = static_cast<int16_t>((int32_t{s} * volume_) >> 8);
    AddSaturating(block, scratch_.data(), frames * kOutputChannels);
    lastMix_ = owner_.now_();
    return true;
  }

 private:
  size_t BlockFrames() const {
    return static_cast<size_t>(owner_.blockBytes_) / kOutputFrameBytes;
  }

  // Reads up to `bytes` from Position, continuing from the start under Repeat; returns the
  // bytes read. A read of nothing before the end ends the buffer, also under Repeat.
  size_t ReadSource(uint8_t* dst, size_t bytes) {
    stream_->SetPosition(position_);
    size_t filled = 0;
    bool justWrapped = false;
    while (filled < bytes) {
      const size_t got = stream_->Read(dst + filled, bytes - filled);
      if (got > 0) {
        filled += got;
        justWrapped = false;
        continue;
      }
      const bool atEnd = stream_->Position() >= stream_->Size();
      if (atEnd && repeat_ && !justWrapped) {
        stream_->SetPosition(0);
        justWrapped = true;
        continue;
      }
      // Hardened: a stream that gives nothing before its size (or nothing after a wrap) ends
      // the buffer instead of looping forever.
      if (!atEnd || repeat_) ended_ = true;
      break;
    }
    return filled;
  }

  // The source bytes fill the front of the scratch and are expanded from the end backwards,
  // so no frame is overwritten before it is read.
  void ExpandInPlace(size_t frames) {
    const size_t sourceFrameBytes = size_t{format_.channels} * format_.bits / 8;
    const size_t sourceFrames = frames * format_.rate / kOutputRate;
    auto* bytes = reinterpret_cast<uint8_t*>(scratch_.data());
    const size_t readFrames = ReadSource(bytes, sourceFrames * sourceFrameBytes) / sourceFrameBytes;
    const size_t repeatEach = kOutputRate / format_.rate;
    for (size_t i = frames; i-- > 0;) {
      const size_t j = i / repeatEach;
      int16_t left = 0, right = 0;
      // Hardened: past a short read the block is silence, never stale samples.
      if (j < readFrames) {
        left = SampleAt(bytes, j * format_.channels, format_.bits);
        right = format_.channels == 2 ? SampleAt(bytes, j * 2 + 1, format_.bits) : left;
      }
      scratch_[i * 2] = left;
      scratch_[i * 2 + 1] = right;
    }
  }

  void Resample(size_t frames) {
    const size_t align = std::max<size_t>(format_.blockAlign, 1);
    const size_t want =
        std::max(std::min(converter_->SourceBytesFor(frames), source_.size() / align * align), align);
    const size_t got = ReadSource(source_.data(), want);
    const size_t made = converter_->Convert({source_.data(), got}, scratch_);
    std::fill(scratch_.begin() + static_cast<std::ptrdiff_t>(made * 2), scratch_.end(), 0);
  }

  WaveOutMixer& owner_;
  PcmFormat format_;
  PcmDecoder* stream_;
  const bool inPlace_;
  std::vector<int16_t> scratch_;
  std::optional<SampleConverter> converter_;
  std::vector<uint8_t> source_;
  int64_t position_ = 0;
  int32_t volume_ = 256;
  bool started_ = false, stopped_ = false, repeat_ = false, ended_ = false;
  int64_t lastMix_ = 0;
};

WaveOutMixer::WaveOutMixer(std::mutex& mixLock, int32_t delayMs, std::function<int64_t()> now,
                           bool threaded)
    : mixLock_(mixLock),
      delayMs_(delayMs),
      blockBytes_(delayMs * kOutputBytesPerSecond / 1000 / kOutputFrameBytes * kOutputFrameBytes),
      now_(std::move(now)),
      threaded_(threaded) {}

WaveOutMixer::~WaveOutMixer() {
  Close();
  std::lock_guard lock(lock_);
  buffers_.clear();
}

bool WaveOutMixer::Open() {
  {
    std::lock_guard lock(lock_);
    if (open_) return false;
    open_ = true;
    std::lock_guard mix(mixLock_);
    while (pairs_.size() < kInitialPairs)
      pairs_.push_back({std::vector<int16_t>(static_cast<size_t>(blockBytes_) / 2), false, false});
  }
  if (threaded_) {
    threadStop_ = false;
    thread_ = std::thread([this] { ThreadLoop(); });
  }
  return true;
}

void WaveOutMixer::Close() {
  {
    std::lock_guard lock(lock_);
    if (!open_) return;
    ResetDevice();
  }
  StopThread();
  std::lock_guard lock(lock_);
  // Hardened: closing stops the buffers but does not free them; their items still hold them
  // and give them back with RemoveBuffer.
  for (auto& buffer : buffers_) buffer->Deactivate();
  for (size_t p : primaries_) pairs_[p].used = false;
  primaries_.clear();
  open_ = false;
}

bool WaveOutMixer::IsOpen() const {
  std::lock_guard lock(lock_);
  return open_;
}

TWavBuffer* WaveOutMixer::AddBuffer(const PcmFormat& format, PcmDecoder* stream) {
  // The first buffer opens the output, as the first wave item does.
  Open();
  auto buffer = std::make_unique<WavBufferImpl>(*this, format, stream);
  std::lock_guard lock(lock_);
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void WaveOutMixer::RemoveBuffer(TWavBuffer* buffer) {
  std::lock_guard lock(lock_);
  auto it = std::find_if(buffers_.begin(), buffers_.end(),
                         [buffer](const auto& b) { return b.get() == buffer; });
  if (it == buffers_.end()) return;
  (*it)->Deactivate();
  buffers_.erase(it);
}

int WaveOutMixer::QueuedBlocks() const {
  std::lock_guard mix(mixLock_);
  return static_cast<int>(queue_.size());
}

void WaveOutMixer::Pump() {
  std::lock_guard lock(lock_);
  {
    std::lock_guard mix(mixLock_);
    auto played = [this](size_t p) { return pairs_[p].done; };
    for (size_t p : primaries_)
      if (played(p)) pairs_[p].used = false;
    primaries_.erase(std::remove_if(primaries_.begin(), primaries_.end(), played),
                     primaries_.end());
    for (MemPair& pair : pairs_)
      if (!pair.used) pair.done = false;
  }
  for (int round = 0; round < 2; ++round) {
    if (!open_ || active_.empty() || primaries_.size() > 1) return;
    const size_t p = TakePair();
    int16_t* block = pairs_[p].block.data();
    std::fill_n(block, pairs_[p].block.size(), int16_t{0});
    if (!MixBlock(block)) {
      pairs_[p].used = false;
      continue;
    }
    primaries_.push_back(p);
    std::lock_guard mix(mixLock_);
    queue_.push_back(p);
  }
}

bool WaveOutMixer::MixBlock(int16_t* block) {
  bool mixed = false;
  for (auto& buffer : buffers_) mixed = buffer->MixInto(block) || mixed;
  return mixed;
}

size_t WaveOutMixer::TakePair() {
  for (size_t p = 0; p < pairs_.size(); ++p)
    if (!pairs_[p].used) {
      pairs_[p].used = true;
      return p;
    }
  std::vector<int16_t> block(static_cast<size_t>(blockBytes_) / 2);
  std::lock_guard mix(mixLock_);
  pairs_.push_back({std::move(block), true, false});
  return pairs_.size() - 1;
}

void WaveOutMixer::AddInto(int16_t* mix, size_t frames) {
  const size_t blockFrames = static_cast<size_t>(blockBytes_) / kOutputFrameBytes;
  size_t done = 0;
  while (done < frames && !queue_.empty()) {
    MemPair& pair = pairs_[queue_.front()];
    const size_t n = std::min(frames - done, blockFrames - playOffset_);
    AddSaturating(mix + done * 2, pair.block.data() + playOffset_ * 2, n * 2);
    playOffset_ += n;
    done += n;
    if (playOffset_ == blockFrames) {
      pair.done = true;
      queue_.pop_front();
      playOffset_ = 0;
    }
  }
}

void WaveOutMixer::ResetDevice() {
  std::lock_guard mix(mixLock_);
  for (size_t p : queue_) pairs_[p].done = true;
  queue_.clear();
  playOffset_ = 0;
}

void WaveOutMixer::ThreadLoop() {
  for (;;) {
    {
      std::unique_lock lock(threadMutex_);
      if (threadWake_.wait_for(lock, std::chrono::milliseconds(WakeMs()),
                               [this] { return threadStop_; }))
        return;
    }
    Pump();
  }
}

void WaveOutMixer::StopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(threadMutex_);
    threadStop_ = true;
  }
  threadWake_.notify_all();
  thread_.join();
}

}  // namespace kova
