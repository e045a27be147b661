// A MIDI item's Play on a virtual clock, every message the sequencer sends written down with the
// clock and the song time it was sent at: `kova midi play --virtual` and the sequencer's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kova {

struct MidiRehearsalOptions {
  int32_t seekMs = 0;
  bool repeat = false;
  int32_t volume = 0;              // hundredths of a decibel
  std::optional<int64_t> untilMs;  // none: the length plus one second
  struct VolumeChange {
    int64_t atMs;
    int32_t volume;
  };
  std::vector<VolumeChange> volumeChanges;
  // The step due at or after `atMs` comes `lateMs` late.
  struct Stall {
    int64_t atMs;
    int64_t lateMs;
  };
  std::vector<Stall> stalls;
};

struct MidiSent {
  int64_t clockMs;  // since Play
  int32_t songMs;   // the song time when it was sent
  Bytes message;
};

struct MidiRehearsal {
  std::vector<MidiSent> sent;
  std::optional<int64_t> endMs;  // when the sequencer stopped by itself
};

MidiRehearsal RehearseMidi(std::span<const uint8_t> file, const std::string& name,
                           const MidiRehearsalOptions& options);

}  // namespace kova
