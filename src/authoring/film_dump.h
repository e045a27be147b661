// `kova film dump`: a film file as JSON, every field after the version conversions, with the
// parents resolved and the absolute starts computed as playback sees them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "scene/film_file.h"

namespace kova {
class TVellCollection;
}

namespace kova::authoring {

// Frames A..B (inclusive) to show track by track.
using FilmFrameRange = std::pair<int32_t, int32_t>;

// `filmName` (CP932) is the film's own name, against which relative sources are made absolute.
// With `frames`, a "frames" list follows: per frame, each track's `inside` and, inside, the
// values it hands its object (key frames need `pictures` to know the pictures' frames).
std::string FilmDumpJson(const FilmFile& film, const std::string& filmName,
                         std::optional<FilmFrameRange> frames = std::nullopt,
                         TVellCollection* pictures = nullptr);

}  // namespace kova::authoring
