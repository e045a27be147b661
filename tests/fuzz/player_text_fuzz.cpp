// Text the player reads from the user and the desktop: scripted input lines, the desktop's
// user-dirs.dirs, and pages turned into utterances. None may crash; parsed input stays in its
// ranges, a pictures folder is absolute, and an utterance is one trimmed line of at most 4,000
// characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/page_reader.h"
#include "app/player_io.h"
#include "common/error.h"
#include "platform/desktop_paths.h"
#include "platform/gamepad_pointer.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

void CheckInput(const std::string& text) {
  std::vector<kova::ScriptedInput> events;
  try {
    events = kova::ParseScriptedInput(text);
  } catch (const kova::Error&) {
    return;
  }
  for (const kova::ScriptedInput& e : events) {
    if (e.frame < 1) Fail("an event before the first frame");
    if (e.event != "pad") continue;
    if (e.text == "button" && (e.a < 0 || e.a >= static_cast<int>(kova::kPadButtonCount)))
      Fail("a controller button out of range");
    if (e.text == "axis" && (e.a < 0 || e.a > 1 || e.b < -32768 || e.b > 32767))
      Fail("a controller axis out of range");
  }
}

void CheckUtterance(const std::string& text) {
  const std::string u = kova::Utterance(text);
  if (u.empty()) return;
  if (u.front() == ' ' || u.back() == ' ') Fail("an utterance with spaces at an end");
  size_t characters = 0;
  for (const char c : u) {
    const auto b = static_cast<unsigned char>(c);
    if (b < ' ' || b == 0x7F) Fail("a control character in an utterance");
    if ((b & 0xC0) != 0x80) ++characters;
  }
  if (characters > kova::kMaxUtterance) Fail("an utterance over the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckInput(text);
  CheckUtterance(text);
  if (const auto folder = kova::PicturesFolderIn(text, "/home/u"); folder && !folder->is_absolute())
    Fail("a pictures folder that is not absolute");
  return 0;
}
