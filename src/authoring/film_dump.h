// `kova film dump`: a film file as JSON, every field after the version conversions, with the
// parents resolved and the absolute starts computed as playback sees them.
#pragma once

#include <string>

#include "scene/film_file.h"

namespace kova::authoring {

// `filmName` (CP932) is the film's own name, against which relative sources are made absolute.
std::string FilmDumpJson(const FilmFile& film, const std::string& filmName);

}  // namespace kova::authoring
