// Standard MIDI Files: the reader never throws, keeps every event within the file's bytes, in
// order of (tick, id), with times that never go back.
#include <cstdio>

#include "media/midi_file.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kova::MidiFile f = kova::ParseMidi({data, size}, "f.mid");
  Check(f.Events.size() <= kova::kMaxMidiEvents, "more events than the cap");
  size_t bytes = 0;
  for (size_t i = 0; i < f.Events.size(); ++i) {
    const kova::TMidiMsgEvent& e = f.Events[i];
    Check(!e.Data.empty(), "an event without bytes");
    Check(e.Tick >= 0 && e.Tick <= f.MaxTick, "a tick outside 0..MaxTick");
    Check(e.TimeMs >= 0, "a negative time");
    bytes += e.Data.size();
    if (i == 0) continue;
    const kova::TMidiMsgEvent& p = f.Events[i - 1];
    Check(p.Tick < e.Tick || (p.Tick == e.Tick && p.Id < e.Id), "events out of order");
    Check(p.TimeMs <= e.TimeMs, "time goes back");
  }
  // Each event stores at most its own bytes again, plus a status reused by running status.
  Check(bytes <= 2 * size, "more event bytes than the file could give");
  return 0;
}
