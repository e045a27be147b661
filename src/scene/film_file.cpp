#include "scene/film_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "common/cp932.h"
#include "common/path_parser.h"

namespace kova {

namespace {

constexpr size_t kMagicPrefixSize = 10;  // "KovaCinema" / "KovaMotion"
constexpr size_t kVersionDigits = 3;
constexpr uint8_t kTypeMask = 0x7F;

// Gates of the stored layout, by the version of the magic.
bool HasRelative(int32_t v) {
  return v >= kFilmRelativeFrom;
}
bool HasBasePoint(int32_t v) {
  return v >= kFilmBasePointFrom;
}
bool HasLoopStart(int32_t v) {
  return v >= kFilmLoopStartFrom;
}
bool HasClips(int32_t v) {
  return v >= kFilmClipsFrom;
}
bool HasZoomY(int32_t v) {
  return v >= kFilmZoomYFrom;
}
bool HasTextLayout(int32_t v) {
  return v >= kFilmTextLayoutFrom;
}  // LineSpace read and HAlign stored

// One field at a time, the same walk for reading and for writing, so the two cannot drift
// apart. Reading fills the record; writing takes it as const.
class FieldReader {
 public:
  static constexpr bool kReading = true;
  explicit FieldReader(ByteReader& r) : r_(r) {}

  void Field(uint8_t& v) { v = r_.U8(); }
  void Field(int32_t& v) { v = r_.I32(); }
  void Field(double& v) { v = std::bit_cast<double>(r_.U64()); }
  void Field(Point& p) {
    Field(p.x);
    Field(p.y);
  }
  void Field(std::array<uint8_t, 4>& b) {
    for (uint8_t& v : b)
      Field(v);
  }
  // i32 byte count, then the bytes (none when the count is 0).
  void Field(std::string& s) {
    const size_t at = r_.Pos();
    const int32_t n = r_.I32();
    // Hardened: a negative string length is refused instead of read as an empty string.
    if (n < 0) r_.FailAt(at, "string length " + std::to_string(n) + " is negative");
    if (static_cast<size_t>(n) > r_.Left())
      r_.FailAt(at, "string length " + std::to_string(n) + " passes the end (" +
                        std::to_string(r_.Left()) + " left)");
    s = r_.Str(static_cast<size_t>(n));
  }

 private:
  ByteReader& r_;
};

class FieldWriter {
 public:
  static constexpr bool kReading = false;
  explicit FieldWriter(ByteWriter& w) : w_(w) {}

  void Field(const uint8_t& v) { w_.U8(v); }
  void Field(const int32_t& v) { w_.I32(v); }
  void Field(const double& v) { w_.U64(std::bit_cast<uint64_t>(v)); }
  void Field(const Point& p) {
    Field(p.x);
    Field(p.y);
  }
  void Field(const std::array<uint8_t, 4>& b) { w_.Raw(b.data(), b.size()); }
  void Field(const std::string& s) {
    if (s.size() > static_cast<size_t>(INT32_MAX)) throw Error("a film string is too long");
    w_.I32(static_cast<int32_t>(s.size()));
    w_.Raw(s);
  }

 private:
  ByteWriter& w_;
};

template <typename Io, typename ClipT>
void TransferClip(Io& io, ClipT& c) {
  io.Field(c.startPos);
  io.Field(c.startSize);
  io.Field(c.endPos);
  io.Field(c.endSize);
  io.Field(c.xMode);
  io.Field(c.yMode);
}

// `clip` is where the block's clip copy goes: the block's own, or a tile's first copy.
template <typename Io, typename BlockT, typename ClipT>
void TransferImageBlock(Io& io, BlockT& b, ClipT& clip, int32_t version) {
  io.Field(b.center);
  io.Field(b.startPos);
  io.Field(b.endPos);
  io.Field(b.xMode);
  io.Field(b.yMode);
  io.Field(b.startAngle);
  io.Field(b.endAngle);
  io.Field(b.startZoomX);
  io.Field(b.endZoomX);
  io.Field(b.zoomXMode);
  io.Field(b.startAlpha);
  io.Field(b.endAlpha);
  io.Field(b.angleMode);
  if (HasClips(version)) TransferClip(io, clip);
  if (HasZoomY(version)) {
    io.Field(b.startZoomY);
    io.Field(b.endZoomY);
    io.Field(b.zoomYMode);
  } else if constexpr (Io::kReading) {
    b.startZoomY = b.startZoomX;
    b.endZoomY = b.endZoomX;
    b.zoomYMode = b.zoomXMode;
  }
}

// Position and size pairs of box, particle and fire tracks (without the clip).
template <typename Io, typename BlockT>
void TransferRectPlace(Io& io, BlockT& r) {
  io.Field(r.startPos);
  io.Field(r.endPos);
  io.Field(r.xMode);
  io.Field(r.yMode);
}

template <typename Io, typename BlockT>
void TransferRectSizes(Io& io, BlockT& r) {
  io.Field(r.startWidth);
  io.Field(r.startHeight);
  io.Field(r.endWidth);
  io.Field(r.endHeight);
}

template <typename Io, typename TrackT>
void TransferHeader(Io& io, TrackT& t) {
  io.Field(t.parent);
  io.Field(t.length);
  io.Field(t.reserved);
  io.Field(t.start);
  io.Field(t.loopLength);
  io.Field(t.priority);
  io.Field(t.flipH);
  io.Field(t.flipV);
  io.Field(t.backScreen);
}

template <typename Io, typename TrackT>
void TransferText(Io& io, TrackT& t, int32_t version) {
  TransferImageBlock(io, t.image, t.image.clip, version);
  io.Field(t.text);
  io.Field(t.antiAlias);
  io.Field(t.fontName);
  io.Field(t.fontHeight);
  // Older files hold 4 bytes here that are skipped; they are kept apart so they write back.
  io.Field(HasTextLayout(version) ? t.lineSpace : t.lineSpaceRaw);
  io.Field(t.fontStyle);
  io.Field(t.fontColor);
  if (HasTextLayout(version)) io.Field(t.hAlign);
}

template <typename Io, typename TrackT>
void TransferBox(Io& io, TrackT& t, int32_t version) {
  TransferRectPlace(io, t.rect);
  io.Field(t.startAlpha);
  io.Field(t.endAlpha);
  TransferRectSizes(io, t.rect);
  io.Field(t.startColor);
  io.Field(t.endColor);
  io.Field(t.startBorderWidth);
  io.Field(t.endBorderWidth);
  io.Field(t.startBorderColor);
  io.Field(t.endBorderColor);
  if (HasClips(version)) TransferClip(io, t.rect.clip);
}

template <typename Io, typename TrackT>
void TransferTransition(Io& io, TrackT& t, int32_t version) {
  io.Field(t.kind);
  if (!HasClips(version)) return;
  io.Field(t.fileName);
  io.Field(t.param0);
  io.Field(t.param1);
  io.Field(t.reverse);
}

template <typename Io, typename TrackT>
void TransferSound(Io& io, TrackT& t) {
  io.Field(t.source);
  io.Field(t.startVolume);
  io.Field(t.endVolume);
  io.Field(t.startBalance);
  io.Field(t.endBalance);
  io.Field(t.volumeMode);
  io.Field(t.balanceMode);
}

template <typename Io, typename TrackT>
void TransferTile(Io& io, TrackT& t, int32_t version) {
  // The image block's clip is a first copy; the second one, after the tile fields, wins.
  TransferImageBlock(io, t.image, HasClips(version) ? t.tileFirstClip : t.image.clip, version);
  io.Field(t.source);
  io.Field(t.tileStartWidth);
  io.Field(t.tileStartHeight);
  io.Field(t.tileEndWidth);
  io.Field(t.tileEndHeight);
  io.Field(t.startScrollX);
  io.Field(t.startScrollY);
  io.Field(t.endScrollX);
  io.Field(t.endScrollY);
  io.Field(t.scrollXMode);
  io.Field(t.scrollYMode);
  io.Field(t.distanceX);
  io.Field(t.distanceY);
  if (HasClips(version)) TransferClip(io, t.image.clip);
}

// Every field is stored also when the Source is empty.
template <typename Io, typename TrackT>
void TransferParticle(Io& io, TrackT& t) {
  io.Field(t.source);
  io.Field(t.partMotion);
  io.Field(t.warmUp);
  for (auto* v : {&t.startInterval, &t.endInterval, &t.startIntervalSpread, &t.endIntervalSpread,
                  &t.startX, &t.startY, &t.endX, &t.endY, &t.startXSpread, &t.startYSpread,
                  &t.endXSpread, &t.endYSpread})
    io.Field(*v);
  io.Field(t.xBaseMode);
  io.Field(t.yBaseMode);
  for (auto* v :
       {&t.startParam1, &t.startParam2, &t.startParam3, &t.endParam1, &t.endParam2, &t.endParam3})
    io.Field(*v);
  TransferRectPlace(io, t.rect);
  TransferRectSizes(io, t.rect);
  TransferClip(io, t.rect.clip);
  io.Field(t.startAlpha);
  io.Field(t.endAlpha);
}

template <typename Io, typename TrackT>
void TransferFire(Io& io, TrackT& t) {
  TransferRectPlace(io, t.rect);
  TransferRectSizes(io, t.rect);
  TransferClip(io, t.rect.clip);
  io.Field(t.fireStartZoomX);
  io.Field(t.fireStartZoomY);
  io.Field(t.fireEndZoomX);
  io.Field(t.fireEndZoomY);
  io.Field(t.fireZoomXMode);
  io.Field(t.fireZoomYMode);
  io.Field(t.power);
}

// The header and body of one track, after its type byte.
template <typename Io, typename TrackT>
void TransferTrack(Io& io, TrackT& t, int32_t version) {
  TransferHeader(io, t);
  switch (t.Type()) {
    case TrackType::kPicture:
      TransferImageBlock(io, t.image, t.image.clip, version);
      io.Field(t.source);
      break;
    case TrackType::kText:
      TransferText(io, t, version);
      break;
    case TrackType::kBox:
      TransferBox(io, t, version);
      break;
    case TrackType::kTransition:
      TransferTransition(io, t, version);
      break;
    case TrackType::kSound:
      TransferSound(io, t);
      break;
    case TrackType::kTile:
      TransferTile(io, t, version);
      break;
    case TrackType::kParticle:
      TransferParticle(io, t);
      break;
    case TrackType::kFire:
      TransferFire(io, t);
      break;
  }
}

// The three digits after the magic's prefix.
int32_t ReadVersion(ByteReader& r) {
  const size_t at = r.Pos();
  const std::string digits = r.Str(kVersionDigits);
  int32_t v = 0;
  for (char c : digits) {
    // Hardened: a version that is not three digits gives no film, whatever digits it starts with.
    if (c < '0' || c > '9')
      r.FailAt(at, "the version '" + cp932::ToUtf8(digits) + "' is not three digits");
    v = v * 10 + (c - '0');
  }
  return v;
}

// Doubling in 32-bit arithmetic: wrapping, never undefined.
int32_t Doubled(int32_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) * 2u);
}

}  // namespace

int32_t FilmFile::LoopStartFrames() const {
  return ThirtyFps() ? Doubled(loopStart) : loopStart;
}
int32_t FilmFile::StartFrames(const FilmTrackRecord& t) const {
  return ThirtyFps() ? Doubled(t.start) : t.start;
}
int32_t FilmFile::LengthFrames(const FilmTrackRecord& t) const {
  return ThirtyFps() ? Doubled(t.length) : t.length;
}
int32_t FilmFile::LoopLengthFrames(const FilmTrackRecord& t) const {
  return ThirtyFps() ? Doubled(t.loopLength) : t.loopLength;
}
int32_t FilmFile::Volume(int32_t stored) const {
  return version <= 107 ? stored / 10 + 1000 : stored;
}

// Hardened: any fault refuses the whole film (played as an empty one) instead of keeping the
// tracks read before it.
FilmFile ReadFilmFile(std::span<const uint8_t> data, const std::string& name) {
  ByteReader r(data, name);
  FilmFile film;
  if (r.Match(kCinemaMagic)) {
    film.kind = FilmKind::kCinema;
  } else if (r.Match(kMotionMagic)) {
    film.kind = FilmKind::kMotion;
  } else {
    r.Need(kMagicPrefixSize, "the magic");
    r.Fail("neither a cinema nor a motion file");
  }
  // Versions below 100 are read with every gate closed and those above 108 with every gate
  // open: the gates compare, so no layout needs its own case.
  film.version = ReadVersion(r);
  FieldReader io(r);
  io.Field(film.width);
  io.Field(film.height);
  io.Field(film.backgroundColor);
  if (HasRelative(film.version)) io.Field(film.relative);
  if (HasBasePoint(film.version)) io.Field(film.basePoint);
  if (HasLoopStart(film.version)) io.Field(film.loopStart);
  const size_t countAt = r.Pos();
  const int32_t count = r.I32();
  // Hardened: a negative track count is refused instead of read as no tracks.
  if (count < 0) r.FailAt(countAt, "track count " + std::to_string(count) + " is negative");
  if (static_cast<size_t>(count) > r.Left() / (1 + kFilmTrackHeaderSize))
    r.FailAt(countAt, "track count " + std::to_string(count) + " exceeds the data (" +
                          std::to_string(r.Left()) + " bytes left)");
  film.tracks.resize(static_cast<size_t>(count));
  for (FilmTrackRecord& t : film.tracks) {
    t.offset = r.Pos();
    t.typeByte = r.U8();
    // Hardened: the body length of an unknown type cannot be known, so the whole film is refused
    // rather than kept up to that track.
    if ((t.typeByte & kTypeMask) >= kTrackTypeCount)
      r.FailAt(t.offset, "track type " + std::to_string(t.typeByte & kTypeMask) + " is unknown");
    TransferTrack(io, t, film.version);
  }
  const auto rest = r.Span(r.Left());
  film.trailing.assign(rest.begin(), rest.end());
  return film;
}

Bytes WriteFilmFile(const FilmFile& film) {
  if (film.version < 0 || film.version > 999)
    throw Error("film version " + std::to_string(film.version) + " is not three digits");
  ByteWriter w;
  w.Raw(film.kind == FilmKind::kMotion ? kMotionMagic : kCinemaMagic);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(film.version));
  w.Raw(std::string_view(digits, kVersionDigits));
  FieldWriter io(w);
  io.Field(film.width);
  io.Field(film.height);
  io.Field(film.backgroundColor);
  if (HasRelative(film.version)) io.Field(film.relative);
  if (HasBasePoint(film.version)) io.Field(film.basePoint);
  if (HasLoopStart(film.version)) io.Field(film.loopStart);
  if (film.tracks.size() > static_cast<size_t>(INT32_MAX)) throw Error("too many film tracks");
  io.Field(static_cast<int32_t>(film.tracks.size()));
  for (const FilmTrackRecord& t : film.tracks) {
    if ((t.typeByte & kTypeMask) >= kTrackTypeCount)
      throw Error("track type " + std::to_string(t.typeByte & kTypeMask) + " cannot be written");
    w.U8(t.typeByte);
    TransferTrack(io, t, film.version);
  }
  w.Raw(film.trailing);
  return w.Take();
}

std::vector<int32_t> ResolveFilmParents(const FilmFile& film) {
  const size_t n = film.tracks.size();
  std::vector<int32_t> parents(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const int32_t p = film.tracks[i].parent;
    if (p >= 0 && static_cast<size_t>(p) < n) parents[i] = p;
  }
  // 0: not yet seen, 1: on the current walk, 2: its chain is known to end.
  std::vector<uint8_t> state(n, 0);
  std::vector<size_t> walk;
  for (size_t i = 0; i < n; ++i) {
    walk.clear();
    size_t j = i;
    while (state[j] == 0) {
      state[j] = 1;
      walk.push_back(j);
      const int32_t p = parents[j];
      if (p < 0) break;
      if (state[p] == 1) {
        parents[j] = -1;
        break;
      }
      j = static_cast<size_t>(p);
    }
    for (size_t k : walk)
      state[k] = 2;
  }
  return parents;
}

std::vector<int64_t> FilmAbsoluteStarts(const FilmFile& film, const std::vector<int32_t>& parents) {
  const size_t n = film.tracks.size();
  std::vector<int64_t> starts(n, 0);
  std::vector<bool> known(n, false);
  std::vector<size_t> chain;
  for (size_t i = 0; i < n; ++i) {
    // Up to the first track whose start is known (or the root), then back down.
    chain.clear();
    for (int32_t j = static_cast<int32_t>(i); j >= 0 && !known[j]; j = parents[j])
      chain.push_back(static_cast<size_t>(j));
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
      const int32_t p = parents[*k];
      starts[*k] = film.StartFrames(film.tracks[*k]) + (p >= 0 ? starts[p] : 0);
      known[*k] = true;
    }
  }
  return starts;
}

int64_t FilmTotalFrames(const FilmFile& film, const std::vector<int64_t>& absoluteStarts) {
  int64_t total = 0;
  for (size_t i = 0; i < film.tracks.size(); ++i)
    total = std::max(total, absoluteStarts[i] + film.LengthFrames(film.tracks[i]));
  return total;
}

std::string FilmRelativeName(std::string_view filmName, std::string_view name, bool transition) {
  const size_t slash = cp932::FindLastChar(filmName, '\\');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : filmName.substr(0, slash + 1);
  const bool absolute = (!name.empty() && name[0] == '\\') || (name.size() >= 2 && name[1] == ':');
  if (absolute) return std::string(name);
  if (transition) return std::string(folder) + std::string(name);
  if (name.size() <= 1) return std::string(name);
  if (name.substr(0, 3) == "..\\") return TPathParser(folder).Resolve(name);
  return std::string(folder) + std::string(name);
}

}  // namespace kova
