#include "media/midi_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "common/error.h"

namespace kova {

namespace {

constexpr std::string_view kHeaderTag = "MThd";
constexpr std::string_view kTrackTag = "MTrk";
constexpr uint32_t kHeaderFieldsSize = 6;
constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kChannelStatusEnd = 0xF0;
constexpr uint16_t kSmptePerSecondBit = 0x8000;
// A variable-length quantity has at most 4 bytes (28 bits).
constexpr int kMaxQuantityBytes = 4;
constexpr std::array<uint8_t, 11> kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                              0x00, 0x7F, 0x00, 0x41, 0xF7};

uint32_t BigEndian(ByteReader& r, int bytes) {
  r.Need(static_cast<size_t>(bytes), "big-endian number");
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = (v << 8) | r.U8();
  return v;
}

uint32_t Quantity(ByteReader& r) {
  uint32_t v = 0;
  for (int i = 0; i < kMaxQuantityBytes; ++i) {
    const uint8_t b = r.U8();
    v = (v << 7) | (b & 0x7F);
    if (!(b & kStatusBit)) return v;
  }
  r.Fail("variable-length quantity longer than 4 bytes");
}

// Data bytes after a channel status, by its high nibble 8..E.
int ChannelDataBytes(uint8_t status) {
  constexpr std::array<int, 7> kBytes = {2, 2, 2, 2, 1, 1, 2};
  return kBytes[(status >> 4) - 8];
}

MidiKind ChannelKind(std::span<const uint8_t> d) {
  switch (d[0] & 0xF0) {
    case 0x80:
      return MidiKind::kNoteOff;
    case 0x90:
      return d.size() > 2 && d[2] == 0 ? MidiKind::kNoteOff : MidiKind::kNoteOn;
    case 0xA0:
      return MidiKind::kPolyPressure;
    case 0xB0:
      return MidiKind::kControlChange;
    case 0xD0:
      return MidiKind::kChannelPressure;
    case 0xE0:
      return MidiKind::kPitchBend;
    default:
      return MidiKind::kProgramChange;
  }
}

MidiKind MetaKind(uint8_t type) {
  if (type <= kMetaCuePoint)
    return static_cast<MidiKind>(static_cast<uint8_t>(MidiKind::kSequenceNumber) + type);
  switch (type) {
    case kMetaSetTempo:
      return MidiKind::kSetTempo;
    case kMetaEndOfTrack:
      return MidiKind::kEndOfTrack;
    case kMeta52:
      return MidiKind::kMeta52;
    case kMetaTimeSignature:
      return MidiKind::kTimeSignature;
    case kMetaKeySignature:
      return MidiKind::kKeySignature;
    default:
      return MidiKind::kDataByte;
  }
}

// Reads the events of one "MTrk" chunk into the file's list.
class TrackParser {
 public:
  TrackParser(ByteReader& r, MidiFile& out, int32_t track, int32_t& nextId)
      : r_(r), out_(out), track_(track), nextId_(nextId) {}

  // Reads until end of track or the chunk's end; throws FormatError at damage, keeping the
  // events read before it.
  void Run() {
    while (!r_.AtEnd() && out_.Events.size() < kMaxMidiEvents)
      if (ReadEvent()) return;
  }

 private:
  // True at end of track.
  bool ReadEvent() {
    TMidiMsgEvent e;
    e.Delta = static_cast<int32_t>(Quantity(r_));
    const size_t statusAt = r_.Pos();
    uint8_t status = r_.U8();
    if (!(status & kStatusBit)) {
      // Hardened: a data byte with no channel status before it ends the track (the bytes have no
      // meaning left to read).
      if (!running_) r_.FailAt(statusAt, "data byte without a running status");
      status = running_;
      r_.Seek(statusAt);
    }
    e.Data.push_back(status);
    if (status < kChannelStatusEnd) {
      running_ = status;
      AppendBlock(e.Data, static_cast<size_t>(ChannelDataBytes(status)));
      e.Type = MidiType::kChannel;
    } else if (status == kStatusMeta) {
      e.Data.push_back(r_.U8());
      AppendBlock(e.Data, Quantity(r_));
      e.Type = MidiType::kMeta;
    } else if (status == kStatusSysEx || status == kStatusSysExContinue) {
      AppendBlock(e.Data, Quantity(r_));
      e.Type = MidiType::kSysEx;
    }
    // Hardened: system exclusive and meta events leave the running status as it was, where a
    // later data byte would otherwise be read as a meta type or system-exclusive length. Other
    // system statuses (not valid in a file) are kept as one byte.
    e.Kind = ClassifyMidi(e.Type, e.Data);
    tick_ = std::min<int64_t>(tick_ + e.Delta, INT32_MAX);  // Hardened: ticks clamp to 32 bits.
    e.Tick = static_cast<int32_t>(tick_);
    e.Id = nextId_++;
    e.Track = track_;
    out_.MaxTick = std::max(out_.MaxTick, e.Tick);
    const bool end = e.Kind == MidiKind::kEndOfTrack;
    out_.Events.push_back(std::move(e));
    return end;
  }

  void AppendBlock(Bytes& to, size_t n) {
    const auto bytes = r_.Span(n);
    to.insert(to.end(), bytes.begin(), bytes.end());
  }

  ByteReader& r_;
  MidiFile& out_;
  const int32_t track_;
  int32_t& nextId_;
  int64_t tick_ = 0;
  uint8_t running_ = 0;
};

// Milliseconds from exact sums: each span of ticks adds ticks x (time of a tick x denominator),
// and only the total is divided, so no rounding accumulates from event to event.
class TimeKeeper {
 public:
  explicit TimeKeeper(int32_t division) {
    const auto d = static_cast<uint16_t>(division);
    if (d & kSmptePerSecondBit) {
      const int64_t framesPerSecond = 256 - (d >> 8);
      // Ticks per second; a tick is 1000 / that ms, whatever the tempo.
      denominator_ = framesPerSecond * (d & 0xFF);
      perTick_ = 1000;
      smpte_ = true;
    } else {
      denominator_ = int64_t{1000} * d;
      perTick_ = kMidiDefaultTempo;
    }
  }

  bool Usable() const { return denominator_ > 0; }

  int32_t At(int32_t tick) {
    sum_ += static_cast<int64_t>(tick - previous_) * perTick_;
    previous_ = tick;
    int64_t q = sum_ / denominator_;
    const int64_t twice = 2 * (sum_ % denominator_);
    if (twice > denominator_ || (twice == denominator_ && (q & 1))) ++q;
    return static_cast<int32_t>(std::min<int64_t>(q, INT32_MAX));  // Hardened: clamp to 32 bits.
  }

  void SetTempo(std::span<const uint8_t> meta) {
    // FF 51 then three bytes of microseconds per quarter note.
    constexpr size_t kTempoAt = 2, kTempoBytes = 3;
    // Hardened: SMPTE times do not depend on the tempo, and a set-tempo shorter than 3 bytes
    // changes nothing.
    if (smpte_ || meta.size() < kTempoAt + kTempoBytes) return;
    perTick_ = (meta[kTempoAt] << 16) | (meta[kTempoAt + 1] << 8) | meta[kTempoAt + 2];
  }

 private:
  int64_t denominator_ = 0;
  int64_t perTick_ = 0;
  // Ticks never pass 2^31 and a tempo 2^24, so the sum stays below 2^55.
  int64_t sum_ = 0;
  int32_t previous_ = 0;
  bool smpte_ = false;
};

void Note(MidiFile& f, const FormatError& e) {
  f.Damage.push_back(e.what());
}

// Reads the header; false when the file has none that can be used.
bool ReadHeader(ByteReader& r, MidiFile& f) {
  // Hardened: a file that does not start with "MThd" loads nothing (as the Part does).
  if (!r.Match(kHeaderTag)) return false;
  const uint32_t length = BigEndian(r, 4);
  // Hardened: a header shorter than its 6 bytes of fields loads nothing.
  if (length < kHeaderFieldsSize) r.Fail("header shorter than 6 bytes");
  const size_t end = r.Pos();
  r.Need(length, "header");
  f.Format = static_cast<int32_t>(BigEndian(r, 2));
  f.TrackCount = static_cast<int32_t>(BigEndian(r, 2));
  f.Division = static_cast<int32_t>(BigEndian(r, 2));
  // A longer header is skipped to its end.
  r.Seek(end + length);
  return true;
}

void ReadTracks(ByteReader& r, MidiFile& f) {
  int32_t nextId = 0;
  for (int32_t track = 0; track < f.TrackCount && r.Left() >= 8;) {
    const bool ours = r.Match(kTrackTag);
    if (!ours) r.Skip(4);
    // Hardened: a chunk longer than the file ends with the file.
    const uint32_t written = BigEndian(r, 4);
    const size_t length = std::min<size_t>(written, r.Left());
    const size_t start = r.Pos();
    r.Skip(length);
    // Hardened: chunks other than "MTrk" are skipped by their length and do not count as tracks.
    if (!ours) continue;
    ByteReader body(r.ReadSince(start), r.File(), start);
    try {
      TrackParser(body, f, track, nextId).Run();
    } catch (const FormatError& e) {
      // A track cut or damaged inside an event keeps the events before it.
      Note(f, e);
    }
    ++track;
    if (f.Events.size() >= kMaxMidiEvents) return;
  }
}

void ComputeTimes(MidiFile& f) {
  TimeKeeper time(f.Division);
  for (TMidiMsgEvent& e : f.Events) {
    e.TimeMs = time.At(e.Tick);
    if (e.Kind == MidiKind::kSetTempo) time.SetTempo(e.Data);
  }
}

}  // namespace

MidiKind ClassifyMidi(MidiType type, std::span<const uint8_t> data) {
  if (data.empty() || !(data[0] & kStatusBit)) return MidiKind::kDataByte;
  switch (type) {
    case MidiType::kChannel:
      return ChannelKind(data);
    case MidiType::kMeta:
      return data.size() > 1 ? MetaKind(data[1]) : MidiKind::kDataByte;
    case MidiType::kSysEx:
      return std::ranges::equal(data, kGsReset) ? MidiKind::kGsReset : MidiKind::kProgramChange;
  }
  return MidiKind::kProgramChange;
}

MidiFile ParseMidi(std::span<const uint8_t> data, const std::string& name) {
  MidiFile f;
  ByteReader r(data, name);
  try {
    if (!ReadHeader(r, f)) return f;
    // Hardened: a division of 0 (or an SMPTE division with 0 frames or ticks) has no time, so
    // the file loads nothing.
    if (!TimeKeeper(f.Division).Usable()) return f;
    ReadTracks(r, f);
  } catch (const FormatError& e) {
    Note(f, e);
  }
  std::ranges::sort(f.Events, [](const TMidiMsgEvent& a, const TMidiMsgEvent& b) {
    return a.Tick != b.Tick ? a.Tick < b.Tick : a.Id < b.Id;
  });
  ComputeTimes(f);
  return f;
}

}  // namespace kova
