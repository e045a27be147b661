// The named fields of film tracks, shared by the film source form and the film dump: one table
// a track type giving each field's key, its kind of value, the versions that store it and where
// it lives in the record.
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scene/film_file.h"

namespace kova::authoring {

using FilmI32 = int32_t& (*)(FilmTrackRecord&);
using FilmU8 = uint8_t& (*)(FilmTrackRecord&);
using FilmF64 = double& (*)(FilmTrackRecord&);
using FilmPoint = Point& (*)(FilmTrackRecord&);
using FilmText = std::string& (*)(FilmTrackRecord&);
using FilmFieldRef = std::variant<FilmI32, FilmU8, FilmF64, FilmPoint, FilmText>;

// The value the dump shows for a stored i32 (times in 60 fps frames, volumes on today's scale).
using FilmConversion = int32_t (*)(const FilmFile&, int32_t stored);

struct FilmField {
  std::string key;
  FilmFieldRef ref;
  int32_t firstVersion = INT32_MIN;  // stored from this version on
  int32_t lastVersion = INT32_MAX;   // ... up to this one
  // Bytes the player skips or replaces (a tile's first clip copy, old LineSpace bytes): in the
  // source form, not in the dump.
  bool skipped = false;
  FilmConversion convert = nullptr;
  // Shown as 0xRRGGBB in the source form when not negative.
  bool colour = false;
  // In the source form, a left-out value is that of this other key of the same track rather
  // than the initial value (a tile's first clip copy is normally the same as the second).
  std::string sameAs;

  bool StoredIn(int32_t version) const { return version >= firstVersion && version <= lastVersion; }
};

// The source and dump names of the track types, by type number.
std::string_view FilmTrackTypeName(TrackType type);
// The type of a name; false when it names none.
bool FilmTrackTypeNamed(std::string_view name, TrackType& type);

// The fields of a track type after the header's parent, reserved bytes and type byte (which the
// callers handle themselves), in the order of the file.
std::span<const FilmField> FilmFieldsOf(TrackType type);

// A new track of a type with its initial values, which depend on the film's size for
// particle and fire tracks.
FilmTrackRecord InitialFilmTrack(TrackType type, const FilmFile& film);

}  // namespace kova::authoring
