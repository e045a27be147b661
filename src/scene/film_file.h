// Cinema (.kcm) and motion (.kmt) files as stored: every field as the file holds it, before the
// conversions of old versions (doubled 30 fps times, legacy volumes), together with the bytes a
// reader skips, so that a file reads and writes back byte for byte. Playback (film.h) builds its
// tracks from this with the conversions applied.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/geometry.h"

namespace kova {

inline constexpr int32_t kFilmVersion = 108;
inline constexpr std::string_view kCinemaMagic = "KovaCinema";
inline constexpr std::string_view kMotionMagic = "KovaMotion";

enum class FilmKind : uint8_t { kCinema, kMotion };

// Track classes by the low 7 bits of their type byte.
enum class TrackType : uint8_t {
  kPicture = 0,
  kText = 1,
  kBox = 2,
  kTransition = 3,
  kSound = 4,
  kTile = 5,
  kParticle = 6,
  kFire = 7
};
inline constexpr int kTrackTypeCount = 8;

// A start/end pair of clip rectangles with their interpolation modes.
struct FilmClip {
  Point startPos, startSize, endPos, endSize;
  uint8_t xMode = 0, yMode = 0;
  bool operator==(const FilmClip&) const = default;
};

// Picture, text and tile tracks.
struct FilmImageBlock {
  Point center, startPos, endPos;
  uint8_t xMode = 0, yMode = 0;
  int32_t startAngle = 0, endAngle = 0;
  double startZoomX = 1.0, endZoomX = 1.0;
  uint8_t zoomXMode = 0;
  int32_t startAlpha = 0, endAlpha = 0;
  uint8_t angleMode = 0;
  FilmClip clip;  // version > 100
  // Version >= 105; older files copy the ZoomX values (the reader fills these with the copies
  // and the writer leaves them out).
  double startZoomY = 1.0, endZoomY = 1.0;
  uint8_t zoomYMode = 0;
  bool operator==(const FilmImageBlock&) const = default;
};

// Box, particle and fire tracks: position, size and clip.
struct FilmRectBlock {
  Point startPos, endPos;
  uint8_t xMode = 0, yMode = 0;
  int32_t startWidth = 100, startHeight = 100, endWidth = 100, endHeight = 100;
  FilmClip clip;
  bool operator==(const FilmRectBlock&) const = default;
};

// One track as stored. Only the fields of its type are read and written; the others keep their
// initial values.
struct FilmTrackRecord {
  size_t offset = 0;     // of the type byte in the file
  uint8_t typeByte = 0;  // as stored: the top bit is ignored but kept
  TrackType Type() const { return static_cast<TrackType>(typeByte & 0x7F); }

  // Header (27 bytes). Start, Length and LoopLength as stored (doubled on use at <= 106).
  int32_t parent = -1;  // index into the film's tracks as stored; resolved by playback
  int32_t length = 0;
  std::array<uint8_t, 4> reserved{};
  int32_t start = 0;
  int32_t loopLength = 0;
  int32_t priority = 0;
  uint8_t flipH = 0, flipV = 0, backScreen = 0;

  FilmImageBlock image;  // picture, text, tile
  FilmRectBlock rect;    // box, particle, fire
  std::string source;    // picture, tile, sound, particle (CP932, as stored: relative to the film)

  // Text.
  std::string text, fontName;
  uint8_t antiAlias = 0;
  int32_t fontHeight = 12;
  int32_t lineSpace = 0;     // read at >= 103
  int32_t lineSpaceRaw = 0;  // the 4 bytes skipped before 103
  uint8_t fontStyle = 0;
  int32_t fontColor = 0xFFFFFF;
  uint8_t hAlign = 0;  // >= 103

  // Box.
  int32_t startAlpha = 0, endAlpha = 0;  // also particle
  int32_t startColor = 0, endColor = 0;
  int32_t startBorderWidth = 0, endBorderWidth = 0;
  int32_t startBorderColor = 0, endBorderColor = 0;

  // Transition.
  uint8_t kind = 1;
  std::string fileName;  // > 100, like the next three
  int32_t param0 = 0, param1 = 0;
  uint8_t reverse = 0;

  // Sound: volumes as stored (v div 10 + 1000 on use at <= 107).
  int32_t startVolume = 1000, endVolume = 1000;
  int32_t startBalance = 0, endBalance = 0;
  uint8_t volumeMode = 0, balanceMode = 0;

  // Tile.
  int32_t tileStartWidth = 0, tileStartHeight = 0, tileEndWidth = 0, tileEndHeight = 0;
  int32_t startScrollX = 0, startScrollY = 0, endScrollX = 0, endScrollY = 0;
  uint8_t scrollXMode = 0, scrollYMode = 0;
  int32_t distanceX = 0, distanceY = 0;
  // > 100: the image block's clip is followed by a second copy, which replaces it; the first
  // copy is kept here for writing back.
  FilmClip tileFirstClip;

  // Particle.
  uint8_t partMotion = 0;
  int32_t warmUp = 0;
  int32_t startInterval = 100, endInterval = 100;
  int32_t startIntervalSpread = 1, endIntervalSpread = 1;
  int32_t startX = 0, startY = 0, endX = 0, endY = 0;
  int32_t startXSpread = 1, startYSpread = 1, endXSpread = 1, endYSpread = 1;
  uint8_t xBaseMode = 0, yBaseMode = 0;
  double startParam1 = 0, startParam2 = 0, startParam3 = 0;
  double endParam1 = 0, endParam2 = 0, endParam3 = 0;

  // Fire (zooms initially 4.0).
  double fireStartZoomX = 4.0, fireStartZoomY = 4.0, fireEndZoomX = 4.0, fireEndZoomY = 4.0;
  uint8_t fireZoomXMode = 0, fireZoomYMode = 0;
  int32_t power = 100;

  bool operator==(const FilmTrackRecord&) const = default;
};

// A whole file as stored.
struct FilmFile {
  FilmKind kind = FilmKind::kCinema;
  int32_t version = kFilmVersion;  // the three digits of the magic
  int32_t width = 0, height = 0;
  int32_t backgroundColor = -1;
  uint8_t relative = 0;   // > 101
  Point basePoint;        // > 103
  int32_t loopStart = 0;  // > 105, as stored (doubled on use at 106)
  std::vector<FilmTrackRecord> tracks;
  Bytes trailing;  // bytes after the last track, kept for writing back

  // The version conversions.
  bool ThirtyFps() const { return version <= 106; }
  int32_t LoopStartFrames() const;
  int32_t StartFrames(const FilmTrackRecord& t) const;
  int32_t LengthFrames(const FilmTrackRecord& t) const;
  int32_t LoopLengthFrames(const FilmTrackRecord& t) const;
  int32_t Volume(int32_t stored) const;  // v div 10 + 1000 at <= 107

  bool operator==(const FilmFile&) const = default;
};

// The oldest and newest layouts the reader knows. Older versions are read with every gate
// closed (as 100), newer ones with every gate open (as 108); whoever loads a newer one warns.
inline constexpr int32_t kOldestFilmVersion = 100;
// The versions from which the stored layout holds each part that older films lack.
inline constexpr int32_t kFilmClipsFrom = 101;  // clips; transition file names and parameters
inline constexpr int32_t kFilmRelativeFrom = 102;
inline constexpr int32_t kFilmTextLayoutFrom = 103;  // LineSpace read, HAlign stored
inline constexpr int32_t kFilmBasePointFrom = 104;
inline constexpr int32_t kFilmZoomYFrom = 105;
inline constexpr int32_t kFilmLoopStartFrom = 106;
// Smallest track: the type byte and the 27-byte header.
inline constexpr size_t kFilmTrackHeaderSize = 27;

// Reads a film file; `name` names it in errors. A file that is not a film, or one the reader
// refuses (truncated, impossible counts, a string past the end, a track type 8..127, a version
// that is not three digits) throws FormatError naming the offset and the fault.
FilmFile ReadFilmFile(std::span<const uint8_t> data, const std::string& name);
// Writes a film file: every byte the reader read, so ReadFilmFile(WriteFilmFile(f)) == f and a
// file the reader accepts writes back byte for byte.
Bytes WriteFilmFile(const FilmFile& film);

// Each track's parent as an index into film.tracks, or -1: stored indexes outside the list are
// none, and of a cycle (or a self-parent) the link that closes it becomes none: walking up from
// each track in list order, the link back to a track already passed on that walk is cut. Never
// recursive, whatever the chain length.
std::vector<int32_t> ResolveFilmParents(const FilmFile& film);
// Absolute start of each track in frames (after the version conversions) along the resolved
// parents; 64 bits, so long chains of large starts cannot overflow.
std::vector<int64_t> FilmAbsoluteStarts(const FilmFile& film, const std::vector<int32_t>& parents);
// The largest absolute start + Length over all tracks, 0 for none.
int64_t FilmTotalFrames(const FilmFile& film, const std::vector<int64_t>& absoluteStarts);

// A file name inside a film made absolute against the film's own name (its folder is the name up
// to and including its last '\'): names beginning with '\', with ':' second, or of at most one
// character stay; leading "..\" climb the folder (parts as TPathParser splits them, upper-cased)
// unless `transition`; any other name is appended to the folder. A transition name stays only
// when it begins with '\' or has ':' second: otherwise it is appended, short or "..\" alike.
std::string FilmRelativeName(std::string_view filmName, std::string_view name, bool transition);

}  // namespace kova
