// Stand-ins for the decoders and the library mixer: a title "file" is its length in ms as text,
// decoded as silence of that length; voices record what items ask of them and move on only
// when a test advances them.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/vell_collection.h"
#include "media/media_item.h"
#include "media/midi_player.h"
#include "media/pcm.h"
#include "media/voice.h"

namespace kova::test {

class SilentDecoder : public PcmDecoder {
 public:
  explicit SilentDecoder(int32_t ms) : ms_(ms) {
    format_ = {1, 2, 44100, 176400, 4, 16, 0};
  }
  const PcmFormat& Format() const override { return format_; }
  size_t Read(uint8_t* dst, size_t bytes) override {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes), Size() - pos_));
    std::fill(dst, dst + n, uint8_t{0});
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  int64_t Position() const override { return pos_; }
  void SetPosition(int64_t b) override { pos_ = std::clamp<int64_t>(b, 0, Size()) / 4 * 4; }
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
    registry_->push_back(this);
  }
  ~FakeVoice() override { std::erase(*registry_, this); }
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
  void SetPositionMs(int32_t ms) override {
    position_ = std::clamp(ms, 0, length_);
    atEnd_ = false;
  }
  void SetVolume(int32_t v) override { volumes.push_back(volume_ = v); }
  int32_t Volume() const override { return volume_; }
  void SetPan(int32_t p) override { pan_ = p; }
  int32_t Pan() const override { return pan_; }
  void SetAutoRepeat(bool on) override { repeat_ = on; }
  bool AutoRepeat() const override { return repeat_; }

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
  MidiOut* Output() override { return this; }
  int64_t NowMs() override { return clockMs_; }
  void PauseMs(int32_t ms) override { clockMs_ += ms; }
  bool Threaded() const override { return false; }
  void AttachBeat(TMMTimer* timer) override { beat_ = timer; }
  void DetachBeat(TMMTimer* timer) override {
    if (beat_ == timer) beat_ = nullptr;
  }
  // Moves the clock on by `ms`, with a step at every multiple of 10 ms passed.
  void Advance(int64_t ms) {
    const int64_t to = clockMs_ + ms;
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
    const bool oneDataByte = (status & 0xF0) == kMidiProgramChange || (status & 0xF0) == kMidiChannelPressure;
    Bytes message{status, data1};
    if (!oneDataByte) message.push_back(data2);
    SendLong(message);
  }
  void SendLong(std::span<const uint8_t> message) override {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : message) {
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    sent_.push_back(hex);
  }
  void Reset() override { sent_.push_back("reset"); }

  TMMTimer* beat_ = nullptr;
  int64_t clockMs_ = 0;
  std::vector<std::string> sent_;
};

// Files and managers over the fakes: a file's content is its length in ms as text.
struct FakeMedia {
  MemoryPictureSource files;
  FakeLibrary library;
  FakeMidiHost midi;
  MediaManagers managers{Context()};

  MediaContext Context() {
    MediaContext c;
    c.files = &files;
    c.library = &library;
    c.midi = &midi;
    c.openDecoder = [](std::shared_ptr<const Bytes> file, MediaKind, const std::string& name) {
      const std::string text(file->begin(), file->end());
      if (text == "bad") throw MediaError(name + ": damaged");
      return std::unique_ptr<PcmDecoder>(std::make_unique<SilentDecoder>(std::stoi(text)));
    };
    return c;
  }
  void Put(const std::string& name, int32_t ms) {
    const std::string text = std::to_string(ms);
    files.Put(name, Bytes(text.begin(), text.end()));
  }
};

}  // namespace kova::test
