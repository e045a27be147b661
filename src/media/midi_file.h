// Standard MIDI Files: the reader that turns every track of a file held in memory into one list
// ordered by time, each event with its time in milliseconds, for the sequencer to play.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kova {

// What an event carries, as the sequencer tells them apart.
enum class MidiType : uint8_t { kChannel = 0, kSysEx = 1, kMeta = 2 };

// The classification the sequencer acts on (seeking skips notes, waits after a GS reset, ...).
enum class MidiKind : uint8_t {
  kDataByte = 0,  // also any meta type not listed below
  kNoteOn = 1,
  kNoteOff = 2,  // 8n, or 9n with velocity 0
  kPolyPressure = 3,
  kControlChange = 4,
  kProgramChange = 5,  // also every status not listed, and system exclusive other than GS reset
  kChannelPressure = 6,
  kPitchBend = 7,
  kGsReset = 8,
  kSetTempo = 9,
  kSequenceNumber = 10,
  kText = 11,
  kCopyright = 12,
  kTrackName = 13,
  kInstrumentName = 14,
  kLyric = 15,
  kMarker = 16,
  kCuePoint = 17,
  kEndOfTrack = 18,
  kMeta52 = 19,
  kTimeSignature = 20,
  kKeySignature = 21,
};

// Meta types with a meaning here.
inline constexpr uint8_t kMetaSequenceNumber = 0x00;
inline constexpr uint8_t kMetaCuePoint = 0x07;
inline constexpr uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr uint8_t kMetaSetTempo = 0x51;
inline constexpr uint8_t kMeta52 = 0x52;
inline constexpr uint8_t kMetaTimeSignature = 0x58;
inline constexpr uint8_t kMetaKeySignature = 0x59;

// Status bytes that are not channel messages.
inline constexpr uint8_t kStatusSysEx = 0xF0;
inline constexpr uint8_t kStatusSysExContinue = 0xF7;
inline constexpr uint8_t kStatusMeta = 0xFF;

// The starting tempo before any set-tempo event: microseconds per quarter note (120 bpm).
inline constexpr int32_t kMidiDefaultTempo = 500'000;
// More events than this in one file are not read.
inline constexpr size_t kMaxMidiEvents = size_t{4} << 20;

struct TMidiMsgEvent {
  int32_t Tick = 0;    // within its track
  int32_t TimeMs = 0;  // from the start of the file
  int32_t Delta = 0;   // ticks since the previous event of the same track
  int32_t Id = 0;      // order of parsing over all tracks
  // Status byte and data bytes; system exclusive without its length; meta as FF, type, data.
  Bytes Data;
  MidiType Type = MidiType::kChannel;
  MidiKind Kind = MidiKind::kDataByte;
  int32_t Track = 0;  // index among the file's "MTrk" chunks

  int32_t Length() const { return static_cast<int32_t>(Data.size()); }
};

struct MidiFile {
  // The header as written (0 when there is no header).
  int32_t Format = 0;
  int32_t TrackCount = 0;
  int32_t Division = 0;  // ticks per quarter note, or SMPTE when its top bit (of 16) is set
  std::vector<TMidiMsgEvent> Events;  // ordered by Tick, then Id
  int32_t MaxTick = 0;                // the largest tick a track reached
  // Damage met while reading (file and offset), one line each; what came before it is kept.
  std::vector<std::string> Damage;

  // The time of the last event: the length of the music.
  int32_t LengthMs() const { return Events.empty() ? 0 : Events.back().TimeMs; }
};

// Reads a Standard MIDI File. Never throws for damaged data: a file without a usable header
// loads no events, and a damaged track keeps the events before the damage. `name` is used in
// the Damage lines.
MidiFile ParseMidi(std::span<const uint8_t> data, const std::string& name);

// The kind an event's bytes have, given its type.
MidiKind ClassifyMidi(MidiType type, std::span<const uint8_t> data);

}  // namespace kova
