/*
 * Builds the JSON text of `kova film dump`. FilmDumpJson writes the film's header values, then one
 * object per track with its resolved parent, its absolute start and the keys the FilmFieldsOf
 * table lists for its type, in table order. When a frame range is given, FramesJson loads the film
 * into a TFilmManager and asks it, frame by frame and track by track, what each track hands its
 * object; TrackFrameJson picks the property names by track type. Doubles go through JsonDouble,
 * texts through JsonCp932.
 */
#include "authoring/film_dump.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "authoring/film_fields.h"
#include "authoring/source_syntax.h"
#include "common/cp932.h"
#include "common/json.h"
#include "scene/film.h"

namespace kova::authoring {

namespace {

// JSON has no NaN or infinity: those are shown as the string "f64:" and their bits.
std::string JsonDouble(double v) {
  char buf[64];
  if (!std::isfinite(v)) {
    // The bits are kept rather than a word, so any NaN payload survives; for example +infinity
    // becomes "f64:7ff0000000000000".
    std::snprintf(buf, sizeof buf, "\"f64:%016llx\"",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return buf;
  }
  // to_chars without a format writes the shortest text that reads back to the same double, so 0.1
  // appears as 0.1.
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
    // The convert hook is applied only to 32-bit integer fields (times into frames, volumes onto
    // today's scale); the other kinds are printed as stored.
    std::string operator()(FilmI32 r) const {
      return std::to_string(f.convert ? f.convert(film, r(t)) : r(t));
    }
    std::string operator()(FilmU8 r) const { return std::to_string(r(t)); }
    std::string operator()(FilmF64 r) const { return JsonDouble(r(t)); }
    std::string operator()(FilmPoint r) const { return JsonPoint(r(t)); }
    std::string operator()(FilmText r) const { return JsonCp932(r(t)); }
  };
  return std::visit(Visitor{film, f, t}, f.ref);
}

bool HasSourcePath(TrackType type) {
  return type == TrackType::kPicture || type == TrackType::kTile || type == TrackType::kSound ||
         type == TrackType::kParticle;
}

std::string TrackJson(const FilmFile& film, size_t i, int32_t parent, int64_t absStart,
                      const std::string& filmName) {
  // A copy, because the field accessors and FieldJson take a non-const record while `film` is
  // const.
  FilmTrackRecord t = film.tracks[i];
  const TrackType type = t.Type();
  std::string s = "    {\"offset\": " + std::to_string(t.offset) +
                  ", \"type\": " + std::to_string(static_cast<int>(type)) + ", \"type_name\": \"" +
                  std::string(FilmTrackTypeName(type)) +
                  "\", \"parent\": " + std::to_string(parent) +
                  ", \"abs_start\": " + std::to_string(absStart) + ",\n     \"reserved\": \"" +
                  HexOf(t.reserved) + "\"";
  // Skipped fields are left out; the others appear in the order of the type's table.
  for (const FilmField& f : FilmFieldsOf(type)) {
    if (f.skipped) continue;
    s += ", \"" + f.key + "\": " + FieldJson(film, f, t);
    // source_path follows source only for pictures, tiles, sounds and particles.
    if (f.key == "source" && HasSourcePath(type))
      s += ", \"source_path\": " + JsonCp932(FilmRelativeName(filmName, t.source, false));
  }
  return s + "}";
}

}  // namespace

namespace {

void Add(std::string& out, const char* key, int64_t v) {
  out += std::string(", \"") + key + "\": " + std::to_string(v);
}

void AddClip(std::string& out, const FilmFrameValues& v) {
  Add(out, "clipleft", v.clipLeft);
  Add(out, "cliptop", v.clipTop);
  Add(out, "clipwidth", v.clipWidth);
  Add(out, "clipheight", v.clipHeight);
}

// What one track hands its object at one frame, under the names of the properties it sets.
std::string TrackFrameJson(const TFilmManager& film, int t, int32_t f, bool sceneMode) {
  const FilmFrameValues v = film.Evaluate(t, f);
  std::string out = std::string("{\"inside\": ") + (v.inside ? "true" : "false");
  // A track outside its time at this frame shows only {"inside": false}.
  if (!v.inside) return out + "}";
  const FilmTrackRecord& r = film.Record(t);
  switch (r.Type()) {
    case TrackType::kPicture:
    case TrackType::kText:
    case TrackType::kTile:
      Add(out, "left", v.left);
      Add(out, "top", v.top);
      if (r.Type() == TrackType::kTile) {
        Add(out, "width", v.width);
        Add(out, "height", v.height);
        Add(out, "scrollx", v.scrollX);
        Add(out, "scrolly", v.scrollY);
      } else {
        Add(out, "angle", v.angle);
      }
      Add(out, "zoomx", v.zoomX);
      Add(out, "zoomy", v.zoomY);
      Add(out, "alpha", v.alpha);
      Add(out, "offsetx", v.offsetX);
      Add(out, "offsety", v.offsetY);
      // Text tracks have no key-frame index; for pictures and tiles it depends on `pictures`
      // knowing the picture's frames.
      if (r.Type() != TrackType::kText) Add(out, "index", v.keyFrame);
      AddClip(out, v);
      break;
    case TrackType::kBox:
    case TrackType::kParticle:
      Add(out, "left", v.left);
      Add(out, "top", v.top);
      Add(out, "width", v.width);
      Add(out, "height", v.height);
      Add(out, "alpha", v.alpha);
      if (r.Type() == TrackType::kBox) {
        Add(out, "color", v.color);
        Add(out, "borderwidth", v.borderWidth);
        Add(out, "bordercolor", v.borderColor);
      } else {
        Add(out, "interval", v.intervalBase);
        Add(out, "interval_spread", v.intervalSpread);
        Add(out, "x_base", v.xBase);
        Add(out, "y_base", v.yBase);
        Add(out, "x_spread", v.xSpread);
        Add(out, "y_spread", v.ySpread);
        out += ", \"param1\": " + JsonDouble(v.param1) + ", \"param2\": " + JsonDouble(v.param2) +
               ", \"param3\": " + JsonDouble(v.param3);
      }
      AddClip(out, v);
      break;
    case TrackType::kFire:
      Add(out, "left", v.left);
      Add(out, "top", v.top);
      Add(out, "origwidth", v.width);
      Add(out, "origheight", v.height);
      Add(out, "zoomx", v.zoomX);
      Add(out, "zoomy", v.zoomY);
      // power is read from the record, not from the evaluated values, so it is the same at every
      // frame.
      Add(out, "power", r.power);
      AddClip(out, v);
      break;
    case TrackType::kSound:
      Add(out, "volume", v.volume);
      Add(out, "balance", v.balance);
      break;
    case TrackType::kTransition:
      Add(out, "progress", v.progress);
      Add(out, "duration", v.duration);
      break;
  }
  // The screen is added only in scene mode, and transitions and sounds never get it.
  if (sceneMode && r.Type() != TrackType::kTransition && r.Type() != TrackType::kSound) {
    Add(out, "screen", film.ObjectScreen(t));
  }
  return out + "}";
}

std::string FramesJson(const FilmFile& file, const std::string& filmName, FilmFrameRange range,
                       TVellCollection* pictures) {
  TFilmManager film(pictures);
  film.Load(file, filmName);
  // Only cinemas play films in a scene of their own.
  const bool sceneMode =
      file.kind == FilmKind::kCinema && (film.HasScreenTracks() || film.BackgroundColor() != -1);
  std::string out = ",\n  \"frames\": [";
  // f is 64-bit so that a range ending at INT32_MAX still terminates; the cast back is in range
  // because f lies between two int32 bounds.
  for (int64_t f = range.first; f <= range.second; ++f) {
    out += std::string(f == range.first ? "\n" : ",\n") + "    {\"frame\": " + std::to_string(f) +
           ", \"tracks\": [";
    for (int t = 0; t < film.TrackCount(); ++t)
      out += (t ? ", " : "") + TrackFrameJson(film, t, static_cast<int32_t>(f), sceneMode);
    out += "]}";
  }
  // An empty range (first greater than second) gives "frames": [].
  return out + (range.first <= range.second ? "\n  ]" : "]");
}

}  // namespace

std::string FilmDumpJson(const FilmFile& film, const std::string& filmName,
                         std::optional<FilmFrameRange> frames, TVellCollection* pictures) {
  // parents and starts are indexed like film.tracks; the starts are computed from the resolved
  // parents.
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
  // With no tracks the list closes on the same line, giving "tracks": [].
  s += film.tracks.empty() ? "]" : "\n  ]";
  if (frames) s += FramesJson(film, filmName, *frames, pictures);
  return s + "\n}\n";
}

}  // namespace kova::authoring
