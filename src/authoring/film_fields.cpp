/*
 * Describes each film track type as an ordered table of FilmField entries. Each entry holds a key,
 * an accessor to the record member behind it, and optional marks: first and last version, colour,
 * value conversion, hidden, and the key it duplicates. Per-type builders put together shared
 * blocks (Header always first, then image, rectangle, clip and alpha blocks), and readers of a
 * table see its fields in that order. FilmFieldsOf builds all eight tables on first use and
 * returns views into them. The type names map to TrackType and back by array index.
 * InitialFilmTrack gives a new track of a type its starting values.
 */
#include "authoring/film_fields.h"

#include <array>

namespace kova::authoring {

namespace {

using T = FilmTrackRecord;
using Fields = std::vector<FilmField>;

// Versions passed to From as the first that carries the clip, vertical zoom and text layout
// fields.
constexpr int32_t kClipsFrom = kFilmClipsFrom;
constexpr int32_t kZoomYFrom = kFilmZoomYFrom;
constexpr int32_t kTextLayoutFrom = kFilmTextLayoutFrom;

// Indexed by TrackType's value in both FilmTrackTypeName and FilmTrackTypeNamed, so this order
// must stay the enum's order.
constexpr std::array<std::string_view, kTrackTypeCount> kTypeNames = {
    "picture", "text", "box", "transition", "sound", "tile", "particle", "fire"};

// Sets only key and accessor; every other mark keeps FilmField's default until From, Colour, Time
// or a direct assignment changes it.
FilmField Field(std::string key, FilmFieldRef ref) {
  FilmField f;
  f.key = std::move(key);
  f.ref = ref;
  return f;
}
// Takes and returns the field by value so the marks nest, as in From(v, Field(...)).
FilmField From(int32_t version, FilmField f) {
  f.firstVersion = version;
  return f;
}
FilmField Colour(FilmField f) {
  f.colour = true;
  return f;
}

// Stored times in 60 fps frames and stored volumes on today's scale, by the film's own rules.
int32_t TimeFrames(const FilmFile& film, int32_t stored) {
  // A scratch record holding only the stored `length`, because LengthFrames takes a track; all its
  // other members keep their defaults.
  FilmTrackRecord t;
  t.length = stored;
  return film.LengthFrames(t);
}
int32_t VolumeNow(const FilmFile& film, int32_t stored) {
  return film.Volume(stored);
}

// Applied to length, start and loop_length, so the dump shows them in frames rather than in stored
// units.
FilmField Time(FilmField f) {
  f.convert = TimeFrames;
  return f;
}

void Append(Fields& out, const Fields& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Every type's table begins with these seven keys, because each builder starts from Header, Tile
// through Picture.
Fields Header() {
  // The unary + turns each captureless lambda into a plain function pointer before it is stored as
  // the field's reference.
  return {
      Time(Field(
          "length", +[](T& t) -> int32_t& { return t.length; })),
      Time(Field(
          "start", +[](T& t) -> int32_t& { return t.start; })),
      Time(Field(
          "loop_length", +[](T& t) -> int32_t& { return t.loopLength; })),
      Field(
          "priority", +[](T& t) -> int32_t& { return t.priority; }),
      Field(
          "flip_h", +[](T& t) -> uint8_t& { return t.flipH; }),
      Field(
          "flip_v", +[](T& t) -> uint8_t& { return t.flipV; }),
      Field(
          "back_screen", +[](T& t) -> uint8_t& { return t.backScreen; }),
  };
}

// The four clip pairs and two modes of the clip that `Clip` picks.
template <FilmClip& (*Clip)(T&)>
Fields ClipFields(const std::string& prefix, int32_t firstVersion) {
  // The clip selector is a template argument, not a runtime value, so these lambdas can call it
  // without a capture and still become function pointers. With the prefix "first_", the keys
  // become first_start_clip_pos and so on.
  return {
      From(firstVersion,
           Field(
               prefix + "start_clip_pos", +[](T& t) -> Point& { return Clip(t).startPos; })),
      From(firstVersion,
           Field(
               prefix + "start_clip_size", +[](T& t) -> Point& { return Clip(t).startSize; })),
      From(firstVersion,
           Field(
               prefix + "end_clip_pos", +[](T& t) -> Point& { return Clip(t).endPos; })),
      From(firstVersion,
           Field(
               prefix + "end_clip_size", +[](T& t) -> Point& { return Clip(t).endSize; })),
      From(firstVersion,
           Field(
               prefix + "clip_x_mode", +[](T& t) -> uint8_t& { return Clip(t).xMode; })),
      From(firstVersion,
           Field(
               prefix + "clip_y_mode", +[](T& t) -> uint8_t& { return Clip(t).yMode; })),
  };
}
// The three clip selectors handed to ClipFields as template arguments.
FilmClip& ImageClip(T& t) {
  return t.image.clip;
}
FilmClip& RectClip(T& t) {
  return t.rect.clip;
}
FilmClip& TileFirstClip(T& t) {
  return t.tileFirstClip;
}

// Pictures, texts and tiles (through Picture) all share this block, so a change here changes all
// three tables.
Fields ImageBlock() {
  Fields f = {
      Field(
          "center", +[](T& t) -> Point& { return t.image.center; }),
      Field(
          "start_pos", +[](T& t) -> Point& { return t.image.startPos; }),
      Field(
          "end_pos", +[](T& t) -> Point& { return t.image.endPos; }),
      Field(
          "x_mode", +[](T& t) -> uint8_t& { return t.image.xMode; }),
      Field(
          "y_mode", +[](T& t) -> uint8_t& { return t.image.yMode; }),
      Field(
          "start_angle", +[](T& t) -> int32_t& { return t.image.startAngle; }),
      Field(
          "end_angle", +[](T& t) -> int32_t& { return t.image.endAngle; }),
      Field(
          "start_zoom_x", +[](T& t) -> double& { return t.image.startZoomX; }),
      Field(
          "end_zoom_x", +[](T& t) -> double& { return t.image.endZoomX; }),
      Field(
          "zoom_x_mode", +[](T& t) -> uint8_t& { return t.image.zoomXMode; }),
      Field(
          "start_alpha", +[](T& t) -> int32_t& { return t.image.startAlpha; }),
      Field(
          "end_alpha", +[](T& t) -> int32_t& { return t.image.endAlpha; }),
      Field(
          "angle_mode", +[](T& t) -> uint8_t& { return t.image.angleMode; }),
  };
  // The clip fields come after the base block and before the vertical zoom fields, each marked
  // with the version that first carries it.
  Append(f, ClipFields<ImageClip>("", kClipsFrom));
  Append(
      f,
      {
          From(kZoomYFrom,
               Field(
                   "start_zoom_y", +[](T& t) -> double& { return t.image.startZoomY; })),
          From(kZoomYFrom, Field(
                               "end_zoom_y", +[](T& t) -> double& { return t.image.endZoomY; })),
          From(kZoomYFrom, Field(
                               "zoom_y_mode", +[](T& t) -> uint8_t& { return t.image.zoomYMode; })),
      });
  return f;
}

// A single source field shared by pictures, tiles, sounds and particles, the same four types for
// which the dump adds source_path after it.
FilmField Source() {
  return Field(
      "source", +[](T& t) -> std::string& { return t.source; });
}

// RectPlace and RectSizes read t.rect and are shared by boxes, particles and fires; tiles keep
// their sizes in members of their own.
Fields RectPlace() {
  return {
      Field(
          "start_pos", +[](T& t) -> Point& { return t.rect.startPos; }),
      Field(
          "end_pos", +[](T& t) -> Point& { return t.rect.endPos; }),
      Field(
          "x_mode", +[](T& t) -> uint8_t& { return t.rect.xMode; }),
      Field(
          "y_mode", +[](T& t) -> uint8_t& { return t.rect.yMode; }),
  };
}
Fields RectSizes() {
  return {
      Field(
          "start_width", +[](T& t) -> int32_t& { return t.rect.startWidth; }),
      Field(
          "start_height", +[](T& t) -> int32_t& { return t.rect.startHeight; }),
      Field(
          "end_width", +[](T& t) -> int32_t& { return t.rect.endWidth; }),
      Field(
          "end_height", +[](T& t) -> int32_t& { return t.rect.endHeight; }),
  };
}
// The alpha kept on the track itself, not the t.image alpha read by the image block.
Fields TrackAlpha() {
  return {
      Field(
          "start_alpha", +[](T& t) -> int32_t& { return t.startAlpha; }),
      Field(
          "end_alpha", +[](T& t) -> int32_t& { return t.endAlpha; }),
  };
}

// Tile starts from this table, so a field appended here also shifts every tile key after it.
Fields Picture() {
  Fields f = Header();
  Append(f, ImageBlock());
  f.push_back(Source());
  return f;
}

Fields Text() {
  Fields f = Header();
  Append(f, ImageBlock());
  // line_space exists from kTextLayoutFrom on and line_space_raw only up to the version before it,
  // so every version carries exactly one of the two.
  FilmField lineSpace =
      From(kTextLayoutFrom, Field(
                                "line_space", +[](T& t) -> int32_t& { return t.lineSpace; }));
  FilmField lineSpaceRaw = Field(
      "line_space_raw", +[](T& t) -> int32_t& { return t.lineSpaceRaw; });
  lineSpaceRaw.lastVersion = kTextLayoutFrom - 1;
  // Marked skipped, so the dump leaves it out while the table still lists it.
  lineSpaceRaw.skipped = true;
  Append(f, {
                Field(
                    "text", +[](T& t) -> std::string& { return t.text; }),
                Field(
                    "anti_alias", +[](T& t) -> uint8_t& { return t.antiAlias; }),
                Field(
                    "font_name", +[](T& t) -> std::string& { return t.fontName; }),
                Field(
                    "font_height", +[](T& t) -> int32_t& { return t.fontHeight; }),
                lineSpace,
                lineSpaceRaw,
                Field(
                    "font_style", +[](T& t) -> uint8_t& { return t.fontStyle; }),
                Colour(Field(
                    "font_color", +[](T& t) -> int32_t& { return t.fontColor; })),
                From(kTextLayoutFrom, Field(
                                          "h_align", +[](T& t) -> uint8_t& { return t.hAlign; })),
            });
  return f;
}

Fields Box() {
  Fields f = Header();
  Append(f, RectPlace());
  Append(f, TrackAlpha());
  Append(f, RectSizes());
  Append(f, {
                Colour(Field(
                    "start_color", +[](T& t) -> int32_t& { return t.startColor; })),
                Colour(Field(
                    "end_color", +[](T& t) -> int32_t& { return t.endColor; })),
                Field(
                    "start_border_width", +[](T& t) -> int32_t& { return t.startBorderWidth; }),
                Field(
                    "end_border_width", +[](T& t) -> int32_t& { return t.endBorderWidth; }),
                Colour(Field(
                    "start_border_color", +[](T& t) -> int32_t& { return t.startBorderColor; })),
                Colour(Field(
                    "end_border_color", +[](T& t) -> int32_t& { return t.endBorderColor; })),
            });
  // Box clips come last and start at the same version as the image clips.
  Append(f, ClipFields<RectClip>("", kClipsFrom));
  return f;
}

Fields Transition() {
  Fields f = Header();
  // kind is present in every version; the other four fields only from kClipsFrom on.
  Append(f,
         {
             Field(
                 "kind", +[](T& t) -> uint8_t& { return t.kind; }),
             From(kClipsFrom, Field(
                                  "file_name", +[](T& t) -> std::string& { return t.fileName; })),
             From(kClipsFrom, Field(
                                  "param0", +[](T& t) -> int32_t& { return t.param0; })),
             From(kClipsFrom, Field(
                                  "param1", +[](T& t) -> int32_t& { return t.param1; })),
             From(kClipsFrom, Field(
                                  "reverse", +[](T& t) -> uint8_t& { return t.reverse; })),
         });
  return f;
}

Fields Sound() {
  Fields f = Header();
  FilmField start = Field(
      "start_volume", +[](T& t) -> int32_t& { return t.startVolume; });
  FilmField end = Field(
      "end_volume", +[](T& t) -> int32_t& { return t.endVolume; });
  // Only the volumes go through the film's conversion; balances are shown as stored.
  start.convert = VolumeNow;
  end.convert = VolumeNow;
  Append(f, {
                Source(),
                start,
                end,
                Field(
                    "start_balance", +[](T& t) -> int32_t& { return t.startBalance; }),
                Field(
                    "end_balance", +[](T& t) -> int32_t& { return t.endBalance; }),
                Field(
                    "volume_mode", +[](T& t) -> uint8_t& { return t.volumeMode; }),
                Field(
                    "balance_mode", +[](T& t) -> uint8_t& { return t.balanceMode; }),
            });
  return f;
}

Fields Tile() {
  Fields f = Picture();
  // These use the same key names as the box sizes (start_width and so on) but read the tile's own
  // members.
  Append(f, {
                Field(
                    "start_width", +[](T& t) -> int32_t& { return t.tileStartWidth; }),
                Field(
                    "start_height", +[](T& t) -> int32_t& { return t.tileStartHeight; }),
                Field(
                    "end_width", +[](T& t) -> int32_t& { return t.tileEndWidth; }),
                Field(
                    "end_height", +[](T& t) -> int32_t& { return t.tileEndHeight; }),
                Field(
                    "start_scroll_x", +[](T& t) -> int32_t& { return t.startScrollX; }),
                Field(
                    "start_scroll_y", +[](T& t) -> int32_t& { return t.startScrollY; }),
                Field(
                    "end_scroll_x", +[](T& t) -> int32_t& { return t.endScrollX; }),
                Field(
                    "end_scroll_y", +[](T& t) -> int32_t& { return t.endScrollY; }),
                Field(
                    "scroll_x_mode", +[](T& t) -> uint8_t& { return t.scrollXMode; }),
                Field(
                    "scroll_y_mode", +[](T& t) -> uint8_t& { return t.scrollYMode; }),
                Field(
                    "distance_x", +[](T& t) -> int32_t& { return t.distanceX; }),
                Field(
                    "distance_y", +[](T& t) -> int32_t& { return t.distanceY; }),
            });
  // The replaced first copy of the clip: kept for writing back, never shown.
  for (FilmField first : ClipFields<TileFirstClip>("first_", kClipsFrom)) {
    // Changes go to a by-value copy of each generated field before it is appended, so the
    // generated list itself is left alone.
    first.skipped = true;
    // sameAs drops the prefix, so "first_start_clip_pos" names "start_clip_pos", the image clip
    // field of the same table.
    first.sameAs = first.key.substr(std::string_view("first_").size());
    f.push_back(first);
  }
  return f;
}

Fields Particle() {
  Fields f = Header();
  Append(f,
         {
             Source(),
             Field(
                 "part_motion", +[](T& t) -> uint8_t& { return t.partMotion; }),
             Field(
                 "warm_up", +[](T& t) -> int32_t& { return t.warmUp; }),
             Field(
                 "start_interval", +[](T& t) -> int32_t& { return t.startInterval; }),
             Field(
                 "end_interval", +[](T& t) -> int32_t& { return t.endInterval; }),
             Field(
                 "start_interval_spread", +[](T& t) -> int32_t& { return t.startIntervalSpread; }),
             Field(
                 "end_interval_spread", +[](T& t) -> int32_t& { return t.endIntervalSpread; }),
             Field(
                 "start_x", +[](T& t) -> int32_t& { return t.startX; }),
             Field(
                 "start_y", +[](T& t) -> int32_t& { return t.startY; }),
             Field(
                 "end_x", +[](T& t) -> int32_t& { return t.endX; }),
             Field(
                 "end_y", +[](T& t) -> int32_t& { return t.endY; }),
             Field(
                 "start_x_spread", +[](T& t) -> int32_t& { return t.startXSpread; }),
             Field(
                 "start_y_spread", +[](T& t) -> int32_t& { return t.startYSpread; }),
             Field(
                 "end_x_spread", +[](T& t) -> int32_t& { return t.endXSpread; }),
             Field(
                 "end_y_spread", +[](T& t) -> int32_t& { return t.endYSpread; }),
             Field(
                 "x_base_mode", +[](T& t) -> uint8_t& { return t.xBaseMode; }),
             Field(
                 "y_base_mode", +[](T& t) -> uint8_t& { return t.yBaseMode; }),
             Field(
                 "start_param1", +[](T& t) -> double& { return t.startParam1; }),
             Field(
                 "start_param2", +[](T& t) -> double& { return t.startParam2; }),
             Field(
                 "start_param3", +[](T& t) -> double& { return t.startParam3; }),
             Field(
                 "end_param1", +[](T& t) -> double& { return t.endParam1; }),
             Field(
                 "end_param2", +[](T& t) -> double& { return t.endParam2; }),
             Field(
                 "end_param3", +[](T& t) -> double& { return t.endParam3; }),
         });
  Append(f, RectPlace());
  Append(f, RectSizes());
  // INT32_MIN as the first version means particles and fires carry these clip fields in every
  // version.
  Append(f, ClipFields<RectClip>("", INT32_MIN));
  // Here the alpha follows the clips, while boxes put it right after the place, so field order
  // differs from type to type.
  Append(f, TrackAlpha());
  return f;
}

Fields Fire() {
  Fields f = Header();
  Append(f, RectPlace());
  Append(f, RectSizes());
  Append(f, ClipFields<RectClip>("", INT32_MIN));
  // The fire zoom fields read fire-only members, not the t.image zooms that pictures use.
  Append(f, {
                Field(
                    "start_zoom_x", +[](T& t) -> double& { return t.fireStartZoomX; }),
                Field(
                    "start_zoom_y", +[](T& t) -> double& { return t.fireStartZoomY; }),
                Field(
                    "end_zoom_x", +[](T& t) -> double& { return t.fireEndZoomX; }),
                Field(
                    "end_zoom_y", +[](T& t) -> double& { return t.fireEndZoomY; }),
                Field(
                    "zoom_x_mode", +[](T& t) -> uint8_t& { return t.fireZoomXMode; }),
                Field(
                    "zoom_y_mode", +[](T& t) -> uint8_t& { return t.fireZoomYMode; }),
                Field(
                    "power", +[](T& t) -> int32_t& { return t.power; }),
            });
  return f;
}

}  // namespace

std::string_view FilmTrackTypeName(TrackType type) {
  // There is no range check: `type` must be below kTrackTypeCount.
  return kTypeNames[static_cast<size_t>(type)];
}

// An exact, case-sensitive match over the eight names; with no match, false is returned and `type`
// is left unchanged.
bool FilmTrackTypeNamed(std::string_view name, TrackType& type) {
  for (size_t i = 0; i < kTypeNames.size(); ++i) {
    if (kTypeNames[i] != name) continue;
    type = static_cast<TrackType>(i);
    return true;
  }
  return false;
}

std::span<const FilmField> FilmFieldsOf(TrackType type) {
  // Built once; read-only afterwards.
  static const std::array<Fields, kTrackTypeCount> kTables = {
      Picture(), Text(), Box(), Transition(), Sound(), Tile(), Particle(), Fire()};
  // A function-local static, so it is built once on the first call and the returned spans stay
  // valid for the rest of the run.
  return kTables[static_cast<size_t>(type)];
}

FilmTrackRecord InitialFilmTrack(TrackType type, const FilmFile& film) {
  // Starts from a default record and sets only the type byte and a few per-type values; pictures,
  // transitions, sounds and tiles keep every default.
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(type);
  switch (type) {
    case TrackType::kText:
      // Lengths are stored units, turned into frames by the film's own rule whenever they are read
      // through Time.
      t.length = 5;
      break;
    case TrackType::kBox:
      t.length = 1;
      break;
    case TrackType::kParticle:
      t.length = 1;
      // A new particle track covers the whole film, for example 640×480 on a 640×480 film.
      t.rect.startWidth = t.rect.endWidth = film.width;
      t.rect.startHeight = t.rect.endHeight = film.height;
      break;
    case TrackType::kFire:
      t.length = 1;
      // A new fire track is a quarter of the film's width and 30 high, for example 160×30 on a
      // 640-wide film.
      t.rect.startWidth = t.rect.endWidth = film.width / 4;
      t.rect.startHeight = t.rect.endHeight = 30;
      break;
    default:
      break;
  }
  return t;
}

}  // namespace kova::authoring
