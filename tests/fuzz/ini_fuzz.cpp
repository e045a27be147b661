// Settings text of any shape: parsing and reading must neither crash nor read past the text,
// and setting a key must read back as set while every other key reads as before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/cp932.h"
#include "common/error.h"
#include "common/ini.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

void CheckSet(std::string_view text, std::string_view section, std::string_view key,
              std::string_view value) {
  kova::TIniText edit(text);
  try {
    edit.Set(section, key, value);
  } catch (const kova::Error&) {
    return;  // a name or value no INI line can carry
  }
  const kova::TIniFile before(text), after(edit.Text());
  if (after.Read(section, key) != std::string(value)) Fail("the key does not read back as set");
  for (const char* other : {"DirectSound", "DelayTime", "IntegerScaling", "SoundFont"}) {
    if (kova::cp932::EqualNoCase(other, key)) continue;
    for (const char* sec : {"Sound", "Display", "MIDI", ""})
      if (before.Read(sec, other) != after.Read(sec, other)) Fail("another key changed");
  }
  kova::TIniText again(edit.Text());
  again.Set(section, key, value);
  if (again.Text() != edit.Text()) Fail("setting the same value again changed the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kova::TIniFile ini(text);
  ini.ReadInteger("Sound", "DelayTime", 500);
  ini.ReadBool("Sound", "DirectSound", true);
  ini.ReadBool("Display", "IntegerScaling", false);
  // Keys named by the text itself, so the fuzzer can reach the matching paths.
  const size_t eq = text.find('=');
  if (eq != std::string_view::npos) ini.ReadInteger("", text.substr(0, eq), 0);
  CheckSet(text, "Sound", "DelayTime", "200");
  CheckSet(text, "MIDI", "SoundFont", "");
  // The section, key and value the text's last line spells as "S|K|V".
  const std::string_view last =
      text.substr(text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
  const size_t a = last.find('|'), b = last.find('|', a == std::string_view::npos ? 0 : a + 1);
  if (a != std::string_view::npos && b != std::string_view::npos)
    CheckSet(text, last.substr(0, a), last.substr(a + 1, b - a - 1), last.substr(b + 1));
  return 0;
}
