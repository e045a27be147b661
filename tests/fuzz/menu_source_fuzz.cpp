// Any text as a menu source: it compiles or fails with a source error naming a line; what
// compiles writes a file that reads back and decompiles to a source compiling to the same file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authoring/menu_source.h"
#include "authoring/source_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kova::PrevMenuFile menu;
  try {
    menu = kova::authoring::CompileMenuSource(text, "fuzz.kms");
  } catch (const kova::authoring::SourceError& e) {
    if (e.Line() < 1) __builtin_trap();
    return 0;
  }
  const kova::Bytes file = kova::authoring::WritePrevMenuFile(menu);
  if (!(kova::ReadPrevMenuFile(file, "fuzz.kpm") == menu)) __builtin_trap();
  const std::string again = kova::authoring::DecompileMenu(menu);
  if (kova::authoring::WritePrevMenuFile(kova::authoring::CompileMenuSource(again, "m.kms")) !=
      file)
    __builtin_trap();
  return 0;
}
