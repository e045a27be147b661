#include "authoring/film_dump.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "authoring/film_fields.h"
#include "authoring/source_syntax.h"
#include "common/cp932.h"
#include "common/json.h"

namespace kova::authoring {

namespace {

std::string JsonString(std::string_view cp932) {
  std::string s;
  AppendJsonString(s, cp932::ToUtf8(cp932));
  return s;
}

// JSON has no NaN or infinity: those are shown as the string "f64:" and their bits.
std::string JsonDouble(double v) {
  char buf[64];
  if (!std::isfinite(v)) {
    std::snprintf(buf, sizeof buf, "\"f64:%016llx\"",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return buf;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string JsonPoint(const Point& p) {
  return "[" + std::to_string(p.x) + ", " + std::to_string(p.y) + "]";
}

std::string FieldJson(const FilmFile& film, const FilmField& f, FilmTrackRecord& t) {
  struct Visitor {
    const FilmFile& film;
    const FilmField& f;
    FilmTrackRecord& t;
    std::string operator()(FilmI32 r) const {
      return std::to_string(f.convert ? f.convert(film, r(t)) : r(t));
    }
    std::string operator()(FilmU8 r) const { return std::to_string(r(t)); }
    std::string operator()(FilmF64 r) const { return JsonDouble(r(t)); }
    std::string operator()(FilmPoint r) const { return JsonPoint(r(t)); }
    std::string operator()(FilmText r) const { return JsonString(r(t)); }
  };
  return std::visit(Visitor{film, f, t}, f.ref);
}

bool HasSourcePath(TrackType type) {
  return type == TrackType::kPicture || type == TrackType::kTile || type == TrackType::kSound ||
         type == TrackType::kParticle;
}

std::string TrackJson(const FilmFile& film, size_t i, int32_t parent, int64_t absStart,
                      const std::string& filmName) {
  FilmTrackRecord t = film.tracks[i];
  const TrackType type = t.Type();
  std::string s = "    {\"offset\": " + std::to_string(t.offset) +
                  ", \"type\": " + std::to_string(static_cast<int>(type)) + ", \"type_name\": \"" +
                  std::string(FilmTrackTypeName(type)) +
                  "\", \"parent\": " + std::to_string(parent) +
                  ", \"abs_start\": " + std::to_string(absStart) + ",\n     \"reserved\": \"" +
                  HexOf(t.reserved) + "\"";
  for (const FilmField& f : FilmFieldsOf(type)) {
    if (f.skipped) continue;
    s += ", \"" + f.key + "\": " + FieldJson(film, f, t);
    if (f.key == "source" && HasSourcePath(type))
      s += ", \"source_path\": " + JsonString(FilmRelativeName(filmName, t.source, false));
  }
  return s + "}";
}

}  // namespace

std::string FilmDumpJson(const FilmFile& film, const std::string& filmName) {
  const std::vector<int32_t> parents = ResolveFilmParents(film);
  const std::vector<int64_t> starts = FilmAbsoluteStarts(film, parents);
  bool screenTracks = false;
  for (const FilmTrackRecord& t : film.tracks)
    screenTracks = screenTracks || t.Type() == TrackType::kTransition || t.backScreen != 0;
  std::string s = "{\n  \"kind\": \"";
  s += film.kind == FilmKind::kMotion ? "motion" : "cinema";
  s += "\",\n  \"version\": " + std::to_string(film.version) +
       ",\n  \"width\": " + std::to_string(film.width) +
       ",\n  \"height\": " + std::to_string(film.height) +
       ",\n  \"background\": " + std::to_string(film.backgroundColor) +
       ",\n  \"relative\": " + std::to_string(film.relative) +
       ",\n  \"base_point\": " + JsonPoint(film.basePoint) +
       ",\n  \"loop_start\": " + std::to_string(film.LoopStartFrames()) +
       ",\n  \"total_frames\": " + std::to_string(FilmTotalFrames(film, starts)) +
       ",\n  \"screen_tracks\": " + (screenTracks ? "true" : "false") + ",\n  \"tracks\": [";
  for (size_t i = 0; i < film.tracks.size(); ++i)
    s += (i ? ",\n" : "\n") + TrackJson(film, i, parents[i], starts[i], filmName);
  s += film.tracks.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return s;
}

}  // namespace kova::authoring
