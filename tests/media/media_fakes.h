// Stand-ins for the decoders and the library mixer: a title "file" is its length in ms as text,
// decoded as silence of that length; voices record what items ask of them and move on only
// when a test advances them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/vell_collection.h"
#include "media/media_item.h"
#include "media/midi_player.h"
#include "media/movie.h"
#include "media/pcm.h"
#include "media/voice.h"

namespace kova::test {

// Decodes to zeros in stereo 16-bit at 44,100 Hz: 4-byte frames and 176,400 bytes a second for ms_
// milliseconds.
class SilentDecoder : public PcmDecoder {
 public:
  explicit SilentDecoder(int32_t ms) : ms_(ms) {
    format_ = {1, 2, 44100, 176400, 4, 16, 0};
  }
  const PcmFormat& Format() const override { return format_; }
  size_t Read(uint8_t* dst, size_t bytes) override {
    // Clamps the request to the bytes left and zero-fills them; it returns 0 at the end, which is
    // how ReadAll stops.
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes), Size() - pos_));
    std::fill(dst, dst + n, uint8_t{0});
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  int64_t Position() const override { return pos_; }
  // Clamps, then rounds down to a whole 4-byte frame: 10 becomes 8, and -3 becomes 0.
  void SetPosition(int64_t b) override { pos_ = std::clamp<int64_t>(b, 0, Size()) / 4 * 4; }
  // 176.4 bytes a millisecond, truncated: 1000 ms gives 176,400 and 1 ms gives 176.
  int64_t Size() const override { return int64_t{ms_} * 1764 / 10; }
  int32_t LengthMs() const override { return ms_; }

 private:
  PcmFormat format_;
  int32_t ms_;
  int64_t pos_ = 0;
};

// A voice whose position moves only by Advance; it ends at its length unless repeating.
class FakeVoice : public LibraryVoice {
 public:
  // Listed in `registry` while it lives.
  FakeVoice(int32_t length, std::vector<FakeVoice*>& registry)
      : length_(length), registry_(&registry) {
    // The registry must outlive the voice; the destructor removes it again, so the list holds only
    // living voices.
    registry_->push_back(this);
  }
  ~FakeVoice() override { std::erase(*registry_, this); }
  // Play after the end rewinds to 0. Play while paused resumes from the kept position.
  void Play() override {
    playing_ = true;
    paused_ = false;
    if (atEnd_) {
      atEnd_ = false;
      position_ = 0;
    }
  }
  void Pause() override {
    paused_ = true;
  }
  bool IsPlaying() const override { return playing_ && !paused_ && !atEnd_; }
  bool IsPaused() const override { return paused_; }
  bool AtEnd() const override { return atEnd_; }
  int32_t LengthMs() const override { return length_; }
  int32_t PositionMs() const override { return position_; }
  // Clamps to [0, length] and clears the end, so a following Play continues from here instead of
  // rewinding.
  void SetPositionMs(int32_t ms) override {
    position_ = std::clamp(ms, 0, length_);
    atEnd_ = false;
  }
  // Every volume set is recorded in order for tests to inspect.
  void SetVolume(int32_t v) override { volumes.push_back(volume_ = v); }
  int32_t Volume() const override { return volume_; }
  void SetPan(int32_t p) override { pan_ = p; }
  int32_t Pan() const override { return pan_; }
  void SetAutoRepeat(bool on) override { repeat_ = on; }
  bool AutoRepeat() const override { return repeat_; }

  // Moves only while playing. Repeat wraps modulo the length, with max guarding a zero length:
  // length 100 at 90 advanced by 30 lands on 20. Without repeat the voice stops at its length and
  // ends.
  void Advance(int32_t ms) {
    if (!IsPlaying()) return;
    position_ += ms;
    if (position_ < length_) return;
    if (repeat_) {
      position_ %= std::max(length_, 1);
    } else {
      position_ = length_;
      atEnd_ = true;
    }
  }
  std::vector<int32_t> volumes;

 private:
  int32_t length_;
  std::vector<FakeVoice*>* registry_;
  int32_t position_ = 0, volume_ = 0, pan_ = 0;
  bool playing_ = false, paused_ = false, atEnd_ = false, repeat_ = false;
};

class FakeLibrary : public LibraryMixer {
 public:
  // Only the decoder's length is used; the decoder itself is destroyed on return. The new voice
  // lists itself in `voices`.
  std::unique_ptr<LibraryVoice> AddVoice(std::unique_ptr<PcmDecoder> decoder) override {
    return std::make_unique<FakeVoice>(decoder->LengthMs(), voices);
  }
  void AdvanceAll(int32_t ms) {
    for (FakeVoice* v : voices)
      v->Advance(ms);
  }
  // The living voices in creation order.
  std::vector<FakeVoice*> voices;
};

// The sequencer's surroundings on a virtual clock: every message sent, as lower-case hex.
class FakeMidiHost final : public MidiHost, private MidiOut {
 public:
  // The host is its own output, so every message lands in sent_.
  MidiOut* Output() override { return this; }
  int64_t NowMs() override { return clockMs_; }
  // Moves the virtual clock instead of waiting.
  void PauseMs(int32_t ms) override { clockMs_ += ms; }
  bool Threaded() const override { return false; }
  void AttachBeat(TMMTimer* timer) override { beat_ = timer; }
  // Clears the beat only when it is the timer attached, so detaching another timer changes
  // nothing.
  void DetachBeat(TMMTimer* timer) override {
    if (beat_ == timer) beat_ = nullptr;
  }
  // Moves the clock on by `ms`, with a step at every multiple of 10 ms passed.
  void Advance(int64_t ms) {
    const int64_t to = clockMs_ + ms;
    // With a 10 ms step, from 5 ms advanced by 27 the beat pulses at 10, 20 and 30, and the clock
    // ends at 32. The clock is set to each step before its pulse, so NowMs reads that step.
    for (int64_t t = (clockMs_ / TMidiPlayV::kStepMs + 1) * TMidiPlayV::kStepMs; t <= to; t += TMidiPlayV::kStepMs) {
      clockMs_ = t;
      if (beat_) beat_->Pulse();
    }
    clockMs_ = to;
  }
  // The messages sent since the last call.
  std::vector<std::string> Take() { return std::exchange(sent_, {}); }

 private:
  void SendShort(uint8_t status, uint8_t data1, uint8_t data2) override {
    // Program change and channel pressure carry one data byte and every other status carries two.
    // Both go through SendLong for the same hex: status 0xC3 with data 5 gives "c305".
    const bool oneDataByte = (status & 0xF0) == kMidiProgramChange || (status & 0xF0) == kMidiChannelPressure;
    Bytes message{status, data1};
    if (!oneDataByte) message.push_back(data2);
    SendLong(message);
  }
  void SendLong(std::span<const uint8_t> message) override {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : message) {
      // High nibble first: 0x9A gives "9a".
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    sent_.push_back(hex);
  }
  // Recorded as the word "reset" among the hex messages.
  void Reset() override { sent_.push_back("reset"); }

  TMMTimer* beat_ = nullptr;
  int64_t clockMs_ = 0;
  std::vector<std::string> sent_;
};

// A movie whose clock moves only by Advance: a file's content is "WxH:LENGTH" as text; picture
// n (every 100 ms) is filled with the colour 0x010101 x (n + 1).
class FakeMovie final : public TMovie {
 public:
  // A frame rate of 10 matches Pump's one picture every 100 ms; the surface has 32 bits per pixel.
  FakeMovie(int32_t w, int32_t h, int32_t length, std::vector<FakeMovie*>& registry)
      : registry_(&registry), picture_(w, h, 32) {
    info_.width = w;
    info_.height = h;
    info_.lengthMs = length;
    info_.frameRateNum = 10;
    registry_->push_back(this);
  }
  ~FakeMovie() override { std::erase(*registry_, this); }
  const MovieInfo& Info() const override { return info_; }
  // Unlike FakeVoice, Play after the end does not rewind. atEnd_ stays set, and IsPlaying stays
  // false, until SetPositionMs.
  void Play() override {
    started_ = true;
    paused_ = false;
  }
  void Pause() override { paused_ = true; }
  bool IsPlaying() const override { return started_ && !paused_ && !atEnd_; }
  bool IsPaused() const override { return paused_; }
  // Read and clear: each end is reported once.
  bool IsEnd() override { return std::exchange(endLatch_, false); }
  int32_t LengthMs() const override { return info_.lengthMs; }
  int32_t PositionMs() const override { return position_; }
  void SetPositionMs(int32_t ms) override {
    position_ = std::clamp(ms, 0, info_.lengthMs);
    atEnd_ = false;
    endLatch_ = false;
  }
  void SetVolume(int32_t v) override { volumes.push_back(volume_ = v); }
  int32_t Volume() const override { return volume_; }
  void SetPan(int32_t p) override { pan_ = p; }
  int32_t Pan() const override { return pan_; }
  void SetAutoRepeat(bool on) override { repeat_ = on; }
  bool AutoRepeat() const override { return repeat_; }
  // Repaints only when the 100 ms picture index changes: position 250 shows picture 2 in colour
  // 0x030303. The first Pump always paints, since shownPicture_ starts at -1.
  void Pump() override {
    const int32_t shown = position_ / 100;
    if (shown == shownPicture_) return;
    shownPicture_ = shown;
    const uint32_t colour = 0x010101u * static_cast<uint32_t>(shown + 1);
    for (int32_t y = 0; y < picture_.Height(); ++y)
      for (int32_t x = 0; x < picture_.Width(); ++x)
        picture_.SetPixel(x, y, colour);
    needPaint_ = true;
  }
  // Read and clear, like IsEnd.
  bool NeedPaint() override { return std::exchange(needPaint_, false); }
  const TDIBSurface& Picture() const override { return picture_; }

  void Advance(int32_t ms) {
    if (!IsPlaying()) return;
    position_ += ms;
    if (position_ < info_.lengthMs) return;
    if (repeat_) {
      position_ %= std::max(info_.lengthMs, 1);
    } else {
      position_ = info_.lengthMs;
      atEnd_ = true;
      // Sets the latch that IsEnd clears.
      endLatch_ = true;
    }
  }
  std::vector<int32_t> volumes;

 private:
  std::vector<FakeMovie*>* registry_;
  MovieInfo info_;
  TDIBSurface picture_;
  int32_t position_ = 0, volume_ = 0, pan_ = 0, shownPicture_ = -1;
  bool started_ = false, paused_ = false, atEnd_ = false, endLatch_ = false, repeat_ = false,
       needPaint_ = false;
};

// Files and managers over the fakes: a file's content is its length in ms as text.
struct FakeMedia {
  // Members initialise in declaration order, so files, library, midi and movies all exist before
  // managers calls Context(), which takes their addresses and captures this.
  MemoryPictureSource files;
  FakeLibrary library;
  FakeMidiHost midi;
  std::vector<FakeMovie*> movies;  // the living ones, in creation order
  MediaManagers managers{Context()};

  MediaContext Context() {
    MediaContext c;
    c.files = &files;
    c.library = &library;
    c.midi = &midi;
    // Reads the whole stream as "WxH:LENGTH". "bad" throws MediaError, and fields sscanf cannot
    // parse stay 0.
    c.openMovie = [this](std::unique_ptr<TNxBigStream> source, const std::string& name) {
      std::string text(static_cast<size_t>(source->Size()), '\0');
      source->Read(text.data(), text.size());
      if (text == "bad") throw MediaError(name + ": damaged");
      int w = 0, h = 0, length = 0;
      std::sscanf(text.c_str(), "%dx%d:%d", &w, &h, &length);
      return std::unique_ptr<TMovie>(std::make_unique<FakeMovie>(w, h, length, movies));
    };
    // The text is milliseconds; "bad" throws MediaError, and other non-numeric text makes
    // std::stoi throw std::invalid_argument.
    c.openDecoder = [](std::shared_ptr<const Bytes> file, MediaKind, const std::string& name) {
      const std::string text(file->begin(), file->end());
      if (text == "bad") throw MediaError(name + ": damaged");
      return std::unique_ptr<PcmDecoder>(std::make_unique<SilentDecoder>(std::stoi(text)));
    };
    return c;
  }
  void PutMovie(const std::string& name, int32_t w, int32_t h, int32_t ms) {
    // For 64, 48 and 3000 the text is "64x48:3000".
    const std::string text = std::to_string(w) + "x" + std::to_string(h) + ":" + std::to_string(ms);
    files.Put(name, Bytes(text.begin(), text.end()));
  }
  void AdvanceMovies(int32_t ms) {
    for (FakeMovie* m : movies)
      m->Advance(ms);
  }
  void Put(const std::string& name, int32_t ms) {
    // For 2000 the text is "2000", decoded as two seconds of silence.
    const std::string text = std::to_string(ms);
    files.Put(name, Bytes(text.begin(), text.end()));
  }
};

}  // namespace kova::test
