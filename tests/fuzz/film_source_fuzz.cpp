// Films in the author's text form: compiling must fail with a source error (or another Error)
// or give bytes that read as a film and decompile to a source that compiles to the same bytes.
#include <cstdio>
#include <string_view>

#include "authoring/film_source.h"
#include "common/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kova::Bytes bytes;
  try {
    bytes = kova::authoring::CompileFilmSource(text, "f.kfs");
  } catch (const kova::Error&) {
    return 0;
  }
  const kova::FilmFile film = kova::ReadFilmFile(bytes, "f.kcm");
  const std::string source = kova::authoring::DecompileFilm(film);
  if (kova::authoring::CompileFilmSource(source, "decompiled.kfs") != bytes) {
    std::fprintf(stderr, "a film changed through its decompiled source\n");
    __builtin_trap();
  }
  return 0;
}
