// Any bytes as a preview menu file: the reader refuses them with one of the player's two
// messages, or gives a menu whose file, written again and decompiled and compiled, reads back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "authoring/menu_source.h"
#include "scene/prev_menu_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kova::PrevMenuFile menu;
  try {
    menu = kova::ReadPrevMenuFile(std::span<const uint8_t>(data, size), "fuzz.kpm");
  } catch (const kova::PrevMenuError& e) {
    if (std::strcmp(e.what(), kova::kPrevMenuFormatMessage) != 0 &&
        std::strcmp(e.what(), kova::kPrevMenuVersionMessage) != 0)
      __builtin_trap();
    return 0;
  }
  const kova::Bytes written = kova::authoring::WritePrevMenuFile(menu);
  if (!(kova::ReadPrevMenuFile(written, "again.kpm") == menu)) __builtin_trap();
  const std::string text = kova::authoring::DecompileMenu(menu);
  if (kova::authoring::WritePrevMenuFile(kova::authoring::CompileMenuSource(text, "m.kms")) !=
      written)
    __builtin_trap();
  return 0;
}
