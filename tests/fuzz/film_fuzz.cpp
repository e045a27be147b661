// Cinema and motion files: reading must either refuse the bytes with a FormatError or give a
// film that writes back to the very same bytes and reads back equal.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "scene/film_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  kova::FilmFile film;
  try {
    film = kova::ReadFilmFile(in, "f.kcm");
  } catch (const kova::FormatError&) {
    return 0;
  }
  const kova::Bytes out = kova::WriteFilmFile(film);
  if (!std::equal(out.begin(), out.end(), in.begin(), in.end())) {
    std::fprintf(stderr, "a film did not write back to its own bytes\n");
    __builtin_trap();
  }
  // Doubles compare by value, so a NaN never equals itself: the bytes written again say it.
  const kova::FilmFile again = kova::ReadFilmFile(out, "again.kcm");
  if (kova::WriteFilmFile(again) != out || again.tracks.size() != film.tracks.size() ||
      again.trailing != film.trailing) {
    std::fprintf(stderr, "a film read back differently\n");
    __builtin_trap();
  }
  // Playback's view: parents and starts must come out for any stored indexes.
  const auto parents = kova::ResolveFilmParents(film);
  kova::FilmTotalFrames(film, kova::FilmAbsoluteStarts(film, parents));
  return 0;
}
