// The sequencer playing any file: the first two bytes choose a seek (in 100 ms) and the repeat;
// whatever it sends stays in time order, controllers stay seven bits, and it ends at most once.
#include <cstdio>

#include "media/midi_rehearsal.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

// Five seconds of virtual play at most: enough for repeats and ends, short for each input.
constexpr int64_t kPlayMs = 5000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  kova::MidiRehearsalOptions options;
  options.seekMs = data[0] * 100;
  options.repeat = (data[1] & 1) != 0;
  options.volume = (data[1] & 2) != 0 ? -2500 : 0;
  options.untilMs = kPlayMs;
  const kova::MidiRehearsal run = kova::RehearseMidi({data + 2, size - 2}, "f.mid", options);
  int64_t clock = 0;
  for (const kova::MidiSent& m : run.sent) {
    Check(!m.message.empty(), "an empty message");
    Check(m.clockMs >= clock, "messages out of time order");
    Check(m.songMs >= 0, "a negative song time");
    clock = m.clockMs;
    if ((m.message[0] & 0xF0) == 0xB0) {
      Check(m.message.size() == 3, "a controller message of the wrong size");
      Check(m.message[2] <= 127, "a scaled controller value above 127");
    }
  }
  if (run.endMs) Check(*run.endMs >= clock, "an end before the last message");
  return 0;
}
