// The author's text form of cinema and motion films (".kfs"):
//
//   film cinema version=108 width=640 height=480
//   track picture #hero
//     length=60
//     source="hero.vel"
//     start_pos=0,0
//     end_pos=100,0
//   track picture
//     parent=#hero
//     length=30
//
// A non-indented `film` line first, naming the kind and giving header fields; then per track a
// non-indented `track TYPE [#label]` line with indented `key=value` lines; other non-indented
// `key=value` lines belong to the film (`trailing=HEX` keeps bytes after the last track). Values
// are as stored, so old versions keep their 30 fps times and old volumes; left-out fields take
// their initial values. Every file the reader accepts decompiles to a source that compiles back
// to the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "scene/film_file.h"

namespace kova::authoring {

// The source of a film.
std::string DecompileFilm(const FilmFile& film);
// A film from its source; errors throw SourceError naming `shown` and the line.
FilmFile ParseFilmSource(std::string_view text, const std::string& shown);
// The file bytes of a source.
Bytes CompileFilmSource(std::string_view text, const std::string& shown);

// ".kcm" for cinema films, ".kmt" for motion films.
std::string_view FilmExtension(FilmKind kind);

}  // namespace kova::authoring
