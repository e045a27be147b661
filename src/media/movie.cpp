// A playing movie: the decode thread of one MovieDecoder, a short queue of pictures, a ring of
// sound, and the clock the frame thread shows pictures by.
//
// Locks, outer first: the mix lock (the device thread, around AddInto) -> the movie's lock_.
// The decode thread takes only lock_, and never while FFmpeg works; the frame thread takes lock_
// for each call and never holds it while taking the mix lock (Attach/DetachSoundtrack).
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "media/ffmpeg_util.h"
#include "media/library_mixer.h"
#include "media/movie.h"
#include "media/movie_decoder.h"

namespace kova {

namespace {

using media_detail::MovieDecoder;

constexpr size_t kMaxQueuedPictures = 3;
// Hardened: the queued pictures of one movie hold at most 96 MiB (fewer pictures when big).
constexpr int64_t kMaxQueuedBytes = int64_t{96} << 20;
constexpr size_t kChannels = 2;
constexpr size_t kRingFrames = 2 * MovieDecoder::kSoundRate;  // 2 s
constexpr int64_t kMsPerSecond = 1000;
constexpr size_t kMaxLogLines = 32;
constexpr int32_t kSilent = -10'000;
constexpr int32_t kPanSpan = 10'000;

int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

class FfmpegMovie final : public TMovie,
                          public MovieSoundtrack,
                          private media_detail::FfmpegLogSink {
 public:
  FfmpegMovie(std::unique_ptr<MovieDecoder> decoder, MovieHost& host)
      : host_(host),
        decoder_(std::move(decoder)),
        info_(decoder_->Info()),
        name_(decoder_->Name()),
        sound_(info_.audio),
        capacity_(CapacityFor(info_)),
        ring_(kRingFrames * kChannels),
        current_(std::make_unique<TDIBSurface>(info_.width, info_.height, 32)),
        scratch_(std::make_unique<TDIBSurface>()) {
    SetGainsLocked();
  }

  ~FfmpegMovie() override {
    if (sound_) host_.DetachSoundtrack(this);  // no AddInto runs after this
    {
      std::lock_guard guard(lock_);
      quit_ = true;
    }
    decoderWake_.notify_all();
    frameWake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Decodes up to the first picture on the calling thread (a file that cannot show one is
  // refused here), then starts the decode thread and plugs in the soundtrack.
  void Start() {
    media_detail::FfmpegLogSink* previous = media_detail::SetThreadLogSink(this);
    std::unique_lock lock(lock_);
    while (queue_.empty() && !decodeDone_ && ringCount_ < kRingFrames / 2) DecodeOne(lock, false);
    media_detail::SetThreadLogSink(previous);
    if (queue_.empty())
      throw MediaError(log_.empty() ? name_ + ": no picture" : log_.back());
    lock.unlock();
    thread_ = std::thread([this] { Run(); });
    if (sound_) host_.AttachSoundtrack(this);
  }

  const MovieInfo& Info() const override { return info_; }

  void Play() override {
    std::lock_guard guard(lock_);
    if (atEnd_) RestartLocked(0);
    if (!started_ || paused_) playStartMs_ = host_.GameClockMs();
    started_ = true;
    paused_ = false;
    playing_ = true;
  }
  void Pause() override {
    std::lock_guard guard(lock_);
    if (playing_) runMs_ += host_.GameClockMs() - playStartMs_;
    paused_ = true;
    playing_ = false;
  }
  bool IsPlaying() const override {
    std::lock_guard guard(lock_);
    return playing_;
  }
  bool IsPaused() const override {
    std::lock_guard guard(lock_);
    return paused_;
  }
  bool IsEnd() override {
    std::lock_guard guard(lock_);
    return std::exchange(endLatch_, false);
  }
  int32_t LengthMs() const override { return info_.lengthMs; }
  int32_t PositionMs() const override {
    std::lock_guard guard(lock_);
    if (atEnd_) return info_.lengthMs;
    const int64_t clock = ClockLocked();
    return static_cast<int32_t>(
        info_.lengthMs > 0 ? std::clamp<int64_t>(clock, 0, info_.lengthMs)
                           : std::clamp<int64_t>(clock, 0, INT32_MAX));
  }
  void SetPositionMs(int32_t ms) override {
    std::lock_guard guard(lock_);
    // Hardened: past the end is the end, before the start the start.
    ms = std::max(ms, 0);
    if (info_.lengthMs > 0) ms = std::min(ms, info_.lengthMs);
    RestartLocked(ms);
  }
  void SetVolume(int32_t v) override {
    std::lock_guard guard(lock_);
    volume_ = std::clamp(v, kSilent, 0);
    SetGainsLocked();
  }
  int32_t Volume() const override {
    std::lock_guard guard(lock_);
    return volume_;
  }
  void SetPan(int32_t p) override {
    std::lock_guard guard(lock_);
    pan_ = std::clamp(p, -kPanSpan, kPanSpan);
    SetGainsLocked();
  }
  int32_t Pan() const override {
    std::lock_guard guard(lock_);
    return pan_;
  }
  void SetAutoRepeat(bool on) override {
    std::lock_guard guard(lock_);
    repeat_ = on;
  }
  bool AutoRepeat() const override {
    std::lock_guard guard(lock_);
    return repeat_;
  }

  void Pump() override {
    std::unique_lock lock(lock_);
    // A soundtrack that has run out hands the clock over to the game clock.
    if (sound_ && !soundOver_ && decodeDone_ && ringCount_ == 0) {
      baseMs_ = ClockLocked();
      soundOver_ = true;
      runMs_ = 0;
      playStartMs_ = host_.GameClockMs();
    }
    const int64_t clock = ClockLocked();
    floorMs_ = std::max(floorMs_, clock);
    // Clocked, the frame waits for the decoder until it knows the latest picture at or before
    // the clock: the same picture in every run. Threaded, it takes what is there.
    for (;;) {
      TakeDueLocked(clock);
      if (!host_.Clocked() || !queue_.empty() || decodeDone_ || stall_ == Stall::kSound) break;
      frameWake_.wait(lock);
    }
    if (playing_ && decodeDone_ && queue_.empty() && (failed_ || clock >= EndMsLocked()))
      EndLocked();
  }
  bool NeedPaint() override { return std::exchange(needPaint_, false); }
  const TDIBSurface& Picture() const override { return *current_; }
  std::vector<std::string> TakeLog() override {
    std::lock_guard guard(lock_);
    return std::exchange(log_, {});
  }

  void AddInto(int16_t* mix, size_t frames) override {
    std::lock_guard guard(lock_);
    if (!playing_) return;
    const size_t n = std::min(frames, ringCount_);
    for (size_t i = 0; i < n; ++i) {
      const int16_t* s = &ring_[((ringRead_ + i) % kRingFrames) * kChannels];
      int16_t* d = mix + i * kChannels;
      d[0] = Saturate(d[0] + static_cast<int32_t>((int64_t{s[0]} * gainLeft_) >> 16));
      d[1] = Saturate(d[1] + static_cast<int32_t>((int64_t{s[1]} * gainRight_) >> 16));
    }
    ringRead_ = (ringRead_ + n) % kRingFrames;
    ringCount_ -= n;
    consumed_ += static_cast<int64_t>(n);
    // Short of sound: the decoder drops pictures until it catches up.
    soundWanted_ = n < frames && !decodeDone_ ? frames - n : 0;
    if (n > 0) decoderWake_.notify_one();
  }

  void FillAhead(size_t frames) override {
    std::unique_lock lock(lock_);
    if (!playing_) return;
    soundWanted_ = std::min(frames, kRingFrames);
    decoderWake_.notify_one();
    frameWake_.wait(lock, [&] { return ringCount_ >= soundWanted_ || decodeDone_ || quit_; });
    soundWanted_ = 0;
  }

 private:
  enum class Stall { kNone, kPictures, kSound };
  struct Queued {
    std::unique_ptr<TDIBSurface> picture;
    int64_t ms = 0;
  };

  static int64_t PictureBytesOf(const MovieInfo& info) {
    return std::max<int64_t>(int64_t{info.width} * info.height * 4, 1);
  }
  int64_t PictureBytes() const { return PictureBytesOf(info_); }
  static size_t CapacityFor(const MovieInfo& info) {
    return static_cast<size_t>(
        std::clamp<int64_t>(kMaxQueuedBytes / PictureBytesOf(info), 1, kMaxQueuedPictures));
  }

  void LogLine(const std::string& line) override {
    std::lock_guard guard(lock_);
    LogLocked(name_ + ": " + line);
  }
  void LogLocked(const std::string& line) {
    if (log_.size() < kMaxLogLines) log_.push_back(line);
  }

  void SetGainsLocked() {
    // Decibels add: the panned-away channel loses |pan| more hundredths.
    gainLeft_ = GainQ16(volume_ - std::max(pan_, 0));
    gainRight_ = GainQ16(volume_ + std::min(pan_, 0));
  }

  int64_t ClockLocked() const {
    if (sound_ && !soundOver_) return baseMs_ + consumed_ * kMsPerSecond / MovieDecoder::kSoundRate;
    return baseMs_ + runMs_ + (playing_ ? host_.GameClockMs() - playStartMs_ : 0);
  }
  int64_t EndMsLocked() const {
    return info_.lengthMs > 0 ? info_.lengthMs : lastQueuedMs_ + 1;
  }

  // Takes every queued picture whose time has come (the last taken is shown); the first picture
  // of the movie is taken at once, so a movie that waits shows it.
  // Decision: a picture whose time falls exactly on the clock is shown (its time has come).
  void TakeDueLocked(int64_t clock) {
    bool took = false;
    while (!queue_.empty() && (queue_.front().ms <= clock || !shownAny_)) {
      std::swap(current_, queue_.front().picture);
      pool_.push_back(std::move(queue_.front().picture));
      queue_.pop_front();
      took = true;
      shownAny_ = true;
      needPaint_ = true;
    }
    if (took) decoderWake_.notify_one();
  }

  void RecycleLocked(std::deque<Queued>::iterator it) {
    pool_.push_back(std::move(it->picture));
    queue_.erase(it);
  }

  void EndLocked() {
    if (repeat_ && !failed_) {
      // Back to 0 without ending; a seek that fails ends the movie at the next pump.
      RestartLocked(0);
      return;
    }
    atEnd_ = true;
    endLatch_ = true;
    playing_ = false;
  }

  // A seek: the decoder starts again at `ms`, everything queued goes.
  void RestartLocked(int32_t ms) {
    seekTo_ = ms;
    ++seekGen_;
    while (!queue_.empty()) RecycleLocked(queue_.begin());
    ringRead_ = 0;
    ringCount_ = 0;
    consumed_ = 0;
    soundWanted_ = 0;
    decodeDone_ = false;
    failed_ = false;
    floorMs_ = ms;
    baseMs_ = ms;
    runMs_ = 0;
    playStartMs_ = host_.GameClockMs();
    soundOver_ = false;
    shownAny_ = false;  // the first picture after a seek shows even when it lies beyond it
    atEnd_ = false;
    endLatch_ = false;
    playing_ = started_ && !paused_;
    decoderWake_.notify_all();
  }

  void Run() {
    media_detail::SetThreadLogSink(this);
    std::unique_lock lock(lock_);
    while (!quit_) {
      if (seekTo_) {
        SeekDecoder(lock);
      } else if (decodeDone_) {
        decoderWake_.wait(lock);
      } else {
        DecodeOne(lock, true);
      }
    }
  }

  void SeekDecoder(std::unique_lock<std::mutex>& lock) {
    const int32_t ms = *seekTo_;
    seekTo_.reset();
    const uint64_t gen = seekGen_;
    lock.unlock();
    std::optional<std::string> error;
    try {
      decoder_->Seek(ms);
    } catch (const MediaError& e) {
      error = e.detail();
    } catch (const Error& e) {
      error = name_ + ": " + e.what();
    }
    lock.lock();
    if (gen != seekGen_ || !error) return;
    LogLocked(*error);
    FinishLocked(true);
  }

  void FinishLocked(bool failed) {
    decodeDone_ = true;
    failed_ = failed;
    frameWake_.notify_all();
  }

  // One unit of the decoder, FFmpeg working without the lock. A unit that a seek overtook is
  // dropped. `threaded`: the decode thread (it waits for room), else the opening (it drops).
  void DecodeOne(std::unique_lock<std::mutex>& lock, bool threaded) {
    const uint64_t gen = seekGen_;
    lock.unlock();
    MovieDecoder::Unit unit = MovieDecoder::Unit::kEnd;
    std::optional<std::string> error;
    try {
      unit = decoder_->Next();
      if (unit == MovieDecoder::Unit::kPicture) decoder_->ScaleInto(*scratch_);
    } catch (const MediaError& e) {
      error = e.detail();
    } catch (const Error& e) {
      error = name_ + ": " + e.what();
    } catch (const std::bad_alloc&) {
      error = name_ + ": out of memory";
    }
    lock.lock();
    if (gen != seekGen_) return;
    if (error) {
      // Hardened: damage in the middle ends the movie (with its latch) instead of looping.
      LogLocked(*error);
      FinishLocked(true);
      return;
    }
    switch (unit) {
      case MovieDecoder::Unit::kPicture:
        PushPictureLocked(lock, gen, decoder_->PictureMs());
        break;
      case MovieDecoder::Unit::kSound:
        PushSoundLocked(lock, gen, decoder_->Sound(), threaded);
        break;
      case MovieDecoder::Unit::kEnd:
        FinishLocked(false);
        break;
    }
  }

  // False when a seek or the end of the movie interrupted the wait.
  bool WaitForRoomLocked(std::unique_lock<std::mutex>& lock, uint64_t gen, Stall why) {
    if (quit_ || gen != seekGen_) return false;  // came while FFmpeg worked: no wake follows
    stall_ = why;
    frameWake_.notify_all();
    decoderWake_.wait(lock);
    stall_ = Stall::kNone;
    return !quit_ && gen == seekGen_;
  }

  void PushPictureLocked(std::unique_lock<std::mutex>& lock, uint64_t gen, int64_t ms) {
    // Pictures at or before the floor are never shown once a later one is: no clock goes below
    // the floor again before the next seek.
    if (ms <= floorMs_)
      while (!queue_.empty() && queue_.back().ms <= floorMs_) RecycleLocked(queue_.end() - 1);
    while (queue_.size() >= capacity_) {
      // Short of sound (pictures stored ahead of their sound, or a soundtrack that ends
      // first): pictures queue on up to the memory bound, then the oldest go; never sound.
      if (soundWanted_ > ringCount_) {
        if (static_cast<int64_t>(queue_.size() + 1) * PictureBytes() > kMaxQueuedBytes)
          RecycleLocked(queue_.begin());
        break;
      }
      if (!WaitForRoomLocked(lock, gen, Stall::kPictures)) return;
    }
    queue_.push_back({std::move(scratch_), ms});
    lastQueuedMs_ = ms;
    if (pool_.empty()) {
      scratch_ = std::make_unique<TDIBSurface>();
    } else {
      scratch_ = std::move(pool_.back());
      pool_.pop_back();
    }
    frameWake_.notify_all();
  }

  void PushSoundLocked(std::unique_lock<std::mutex>& lock, uint64_t gen,
                       std::span<const int16_t> sound, bool threaded) {
    const size_t frames = sound.size() / kChannels;
    size_t at = 0;
    while (at < frames) {
      const size_t room = kRingFrames - ringCount_;
      if (room == 0) {
        if (!threaded) return;  // the opening keeps what fits
        if (!WaitForRoomLocked(lock, gen, Stall::kSound)) return;
        continue;
      }
      const size_t n = std::min(room, frames - at);
      for (size_t i = 0; i < n; ++i) {
        const size_t slot = (ringRead_ + ringCount_ + i) % kRingFrames;
        ring_[slot * kChannels] = sound[(at + i) * kChannels];
        ring_[slot * kChannels + 1] = sound[(at + i) * kChannels + 1];
      }
      ringCount_ += n;
      at += n;
    }
    frameWake_.notify_all();
  }

  MovieHost& host_;
  // Read by the decode thread only, once it runs (by Start before).
  std::unique_ptr<MovieDecoder> decoder_;
  const MovieInfo info_;
  const std::string name_;
  const bool sound_;
  const size_t capacity_;

  mutable std::mutex lock_;
  std::condition_variable decoderWake_;  // room, a seek, the end of the movie
  std::condition_variable frameWake_;    // a picture, sound, the decoder's stall or end
  // Under lock_.
  std::deque<Queued> queue_;
  std::vector<std::unique_ptr<TDIBSurface>> pool_;
  std::vector<int16_t> ring_;
  size_t ringRead_ = 0, ringCount_ = 0;
  int64_t consumed_ = 0;  // frames the device took since the last seek
  size_t soundWanted_ = 0;
  uint64_t seekGen_ = 0;
  std::optional<int32_t> seekTo_;
  int64_t floorMs_ = 0;
  int64_t lastQueuedMs_ = 0;
  bool decodeDone_ = false, failed_ = false, quit_ = false;
  Stall stall_ = Stall::kNone;
  int32_t volume_ = 0, pan_ = 0;
  int32_t gainLeft_ = 0, gainRight_ = 0;
  bool started_ = false, paused_ = false, playing_ = false, atEnd_ = false, endLatch_ = false;
  bool repeat_ = false, soundOver_ = false;
  int64_t baseMs_ = 0, runMs_ = 0, playStartMs_ = 0;
  std::vector<std::string> log_;
  // The frame thread's.
  std::unique_ptr<TDIBSurface> current_;
  bool shownAny_ = false, needPaint_ = false;  // also set by seeks (on the frame thread)
  // The decode thread's.
  std::unique_ptr<TDIBSurface> scratch_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<TMovie> TMovie::Open(std::unique_ptr<TNxBigStream> source, const std::string& name,
                                     MovieHost& host) {
  auto movie =
      std::make_unique<FfmpegMovie>(std::make_unique<MovieDecoder>(std::move(source), name), host);
  movie->Start();
  return movie;
}

MovieInfo TMovie::Probe(std::unique_ptr<TNxBigStream> source, const std::string& name) {
  return MovieDecoder(std::move(source), name).Info();
}

TDIBSurface TMovie::FrameAt(std::unique_ptr<TNxBigStream> source, const std::string& name,
                            int32_t ms) {
  MovieDecoder decoder(std::move(source), name);
  ms = std::max(ms, 0);
  if (decoder.Info().lengthMs > 0) ms = std::min(ms, decoder.Info().lengthMs);
  if (ms > 0) decoder.Seek(ms);
  TDIBSurface shown;
  bool any = false;
  for (;;) {
    const MovieDecoder::Unit unit = decoder.Next();
    if (unit == MovieDecoder::Unit::kEnd) break;
    if (unit != MovieDecoder::Unit::kPicture) continue;
    if (any && decoder.PictureMs() > ms) break;
    decoder.ScaleInto(shown);
    any = true;
    if (decoder.PictureMs() > ms) break;
  }
  if (!any) throw MediaError(name + ": no picture");
  return shown;
}

}  // namespace kova
