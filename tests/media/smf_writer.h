// Writes Standard MIDI Files for the tests and the fuzz seeds, including damaged ones: every
// length and count can be given as written, whatever the bytes really are.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace kova::test {

// A variable-length quantity, 7 bits a byte, most significant first.
inline Bytes Vlq(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7)
    out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

inline void PutBigEndian(Bytes& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The body of one track, event by event.
class SmfTrack {
 public:
  // A delta time and raw message bytes (running status is written by leaving out the status).
  SmfTrack& Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    Append(Vlq(delta));
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  SmfTrack& Meta(uint32_t delta, uint8_t type, const Bytes& data) {
    Event(delta, {0xFF, type});
    Append(Vlq(static_cast<uint32_t>(data.size())));
    Append(data);
    return *this;
  }
  SmfTrack& Tempo(uint32_t delta, uint32_t microsPerQuarter) {
    Bytes t;
    PutBigEndian(t, microsPerQuarter, 3);
    return Meta(delta, 0x51, t);
  }
  // `data` follows the length: for F0 it should end in F7.
  SmfTrack& SysEx(uint32_t delta, uint8_t status, const Bytes& data) {
    Event(delta, {status});
    Append(Vlq(static_cast<uint32_t>(data.size())));
    Append(data);
    return *this;
  }
  SmfTrack& End(uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
  SmfTrack& Append(const Bytes& raw) {
    body_.insert(body_.end(), raw.begin(), raw.end());
    return *this;
  }
  const Bytes& Body() const { return body_; }

 private:
  Bytes body_;
};

// A chunk: tag, length (the body's unless given), body.
inline Bytes SmfChunk(std::string_view tag, const Bytes& body, int64_t length = -1) {
  Bytes out(tag.begin(), tag.end());
  PutBigEndian(out, length < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length),
               4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes SmfHeader(uint16_t format, uint16_t tracks, uint16_t division) {
  Bytes fields;
  PutBigEndian(fields, format, 2);
  PutBigEndian(fields, tracks, 2);
  PutBigEndian(fields, division, 2);
  return SmfChunk("MThd", fields);
}

// A whole file: format 0 for one track, else 1.
inline Bytes Smf(uint16_t division, const std::vector<SmfTrack>& tracks) {
  Bytes out = SmfHeader(tracks.size() == 1 ? 0 : 1, static_cast<uint16_t>(tracks.size()),
                        division);
  for (const SmfTrack& t : tracks) {
    const Bytes chunk = SmfChunk("MTrk", t.Body());
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// A program change, then one note a second on channel 0 (480 ticks a beat at 120 bpm), the end
// of track a second after the last.
inline Bytes NoteEverySecond(uint8_t program, int notes) {
  SmfTrack track;
  track.Event(0, {0xC0, program});
  for (int i = 0; i < notes; ++i)
    track.Event(i == 0 ? 0 : 960, {0x90, static_cast<uint8_t>(60 + i % 60), 0x40});
  return Smf(480, {track.End(960)});
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace kova::test
