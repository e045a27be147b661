/*
 * Plays a loaded film by turning its tracks into per-frame values and pushing them into scene
 * controls or sounds. Load or LoadBytes builds the track list, links chained tracks to their root
 * and first child, preloads pictures, and fixes the film's length and each object's screen.
 * SetMotionControl, SetScene or SetOwner then picks where values go, PrepareFilm readies the scene
 * and the sounds, and ShowFrame applies one frame. Evaluate, with ImageValues and RectValues,
 * derives the values, and HandOver writes them to a control in the order of a handover table.
 * Objects are held per track as scene ids, sounds by each chain's root track, and Clear releases
 * both.
 */
#include "scene/film.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "common/saturate.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/images.h"
#include "scene/particle.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "scene/tile.h"

namespace kova {

namespace {

// Only these two kinds acquire a picture from the collection and get key frames and key-frame
// offsets.
bool HasPicture(TrackType t) {
  return t == TrackType::kPicture || t == TrackType::kTile;
}

// Each of the three low bytes of a colour on its own, linearly. A colour of -1 (none) at either
// end is interpolated as its bytes (white), as films always have.
int32_t InterpolateColor(int32_t a, int32_t b, int32_t i, int32_t n) {
  // Equal ends return unchanged, so a colour of -1 stays -1 rather than being rebuilt byte by byte
  // with its top byte dropped.
  if (a == b) return a;
  int32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // Mode 0 on each byte. For example, a byte going 0 to 255 over n = 3 gives 127 at i = 1. The
    // high byte is never carried into the result.
    const int32_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
    out |= (FilmInterpolate(0, ca, cb, i, n) & 0xFF) << shift;
  }
  return out;
}

// Alpha of a pair: 255 when both ends are 0; a stored 0 at one end means opaque; a negative
// result -k is additive drawing of strength k (256 + k).
int32_t AlphaOf(int32_t from, int32_t to, int32_t i, int32_t n) {
  // Both ends stored as 0 means fully opaque throughout, with no interpolation needed.
  if (from == 0 && to == 0) return 255;
  // A stored 0 at one end stands for 255. For example, from = 0 and to = 128 runs from 255 down to
  // 128.
  int32_t a = FilmInterpolate(0, from ? from : 255, to ? to : 255, i, n);
  // The subtraction is done in 64 bits so that INT32_MIN cannot overflow. For example, -20 becomes
  // 276.
  if (a < 0) a = static_cast<int32_t>(std::clamp<int64_t>(256 - int64_t{a}, 0, INT32_MAX));
  // Hardened: alpha is held to 0..511, the range the drawing knows.
  return std::clamp(a, 0, 511);
}

// The clip rectangle of a pair (the parent's end when chained); none when a size is below 1.
void ClipOf(const FilmClip& c, const FilmClip* parent, int32_t i, int32_t n, FilmFrameValues& v) {
  // A chained link starts where its parent's clip ended, so consecutive links join without a jump.
  const Point fromPos = parent ? parent->endPos : c.startPos;
  const Point fromSize = parent ? parent->endSize : c.startSize;
  const int32_t w = FilmInterpolate(c.xMode, fromSize.x, c.endSize.x, i, n);
  const int32_t h = FilmInterpolate(c.yMode, fromSize.y, c.endSize.y, i, n);
  // When the clip collapses, v's clip fields are left exactly as they came in.
  if (w < 1 || h < 1) return;
  v.clipLeft = FilmInterpolate(c.xMode, fromPos.x, c.endPos.x, i, n);
  v.clipTop = FilmInterpolate(c.yMode, fromPos.y, c.endPos.y, i, n);
  v.clipWidth = w;
  v.clipHeight = h;
}

}  // namespace

int32_t FilmInterpolate(int mode, int32_t a, int32_t b, int32_t i, int32_t n) {
  // The ends are returned exactly whatever the mode. Checking i == 0 first also makes n <= 1
  // return a, which guards the later division by n - 1.
  if (i == 0) return a;
  if (i == n - 1) return b;
  if (n <= 1) return a;
  // Wrapping 32-bit arithmetic, as the values were always formed.
  const uint32_t diff = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
  if (mode == 0) {
    // This is the linear case, using signed truncating division. For example, a = 100, b = 0, i =
    // 1, n = 5: the product is -100, divided by 4 gives -25, so the result is 75.
    const auto product = static_cast<int32_t>(diff * static_cast<uint32_t>(i));
    return static_cast<int32_t>(static_cast<uint32_t>(a) +
                                static_cast<uint32_t>(product / (n - 1)));
  }
  // The wrapped difference is read back as signed, so a descending range gives a negative d.
  const double d = static_cast<int32_t>(diff);
  // Quarter-wave step. Mode 1 eases out towards b, and any other mode eases in from a. For
  // example, a = 0, b = 100, n = 4, i = 2: sin(pi/4) * 100 rounds to 71 in the last mode, and mode
  // 1 at i = 1 gives 100 - 71 = 29.
  const double half = std::numbers::pi / (2.0 * n);
  if (mode == 1)
    return Sat32(int64_t{b} - RoundHalfEven(d * std::sin((n - i - 1) * half)));
  return Sat32(int64_t{a} + RoundHalfEven(std::sin(i * half) * d));
}

double FilmInterpolateFloat(int mode, double a, double b, int32_t i, int32_t n) {
  // Same end rules as FilmInterpolate. The i == n - 1 check comes before n <= 0, so n = 1 returns
  // a at i = 0.
  if (i == 0) return a;
  if (i == n - 1) return b;
  if (n <= 0) return a;
  const double half = std::numbers::pi / (2.0 * n);
  // Mode 0 divides by n, not n - 1, as films always have.
  if (mode == 0) return a + (b - a) * i / n;
  if (mode == 1) return b - (b - a) * std::sin((n - i - 1) * half);
  return a + std::sin(i * half) * (b - a);
}

// Converts a zoom factor to the 1/256 fixed point the controls take. For example, 1.5 gives 384
// and -0.7 gives -179.
int32_t FilmZoom(double z) {
  if (std::isnan(z)) return 0;
  // Clamping before the cast keeps the double-to-int64 conversion defined for huge or infinite z;
  // Sat32 then fits the result to 32 bits.
  return Sat32(static_cast<int64_t>(std::clamp(std::trunc(z * 256.0), -9.2e18, 9.2e18)));
}

// ---- Tracks ----

struct TFilmManager::Track {
  // The track's record from the file, moved in by Load. Preload may fill in the tile sizes of this
  // copy.
  FilmTrackRecord rec;
  TrackType type = TrackType::kPicture;
  // Film frames: start and length are as read from the file. Preload replaces loopLength with the
  // sum of the key durations, and replaces length when it is 0 or below.
  int32_t start = 0, length = 0, loopLength = 0;
  // Per-thousand volumes. They are later scaled by volume_ / 1000.
  int32_t startVolume = 1000, endVolume = 1000;
  // Indexes into tracks_, or -1 for none. LinkChains sets root to the track's own index when it
  // has no parent.
  int parent = -1, child = -1, root = 0;
  // Frame of the film where the track begins, saturated from the 64-bit start computed at load.
  int32_t absStart = 0;
  std::string source;  // absolute
  TVellItem* picture = nullptr;
  std::vector<int32_t> keyDurations;  // film frames of each key frame
  uint32_t object = 0;                // the track's object in the film's scene (weak)
  std::unique_ptr<FilmSound> sound;   // root sound tracks: the chain's sound
  // Lets ApplySound see a backward jump and pause before the sound is moved.
  int32_t lastApplied = -1;           // sound tracks: the frame asked last
  int index = 0;                      // in the film's list
  int screen = 0;                     // scene mode: the screen its object goes on
};

TFilmManager::TFilmManager(TVellCollection* pictures) : pictures_(pictures) {}

TFilmManager::~TFilmManager() {
  // Releases the sounds, objects and pictures while the collection and scene pointers are still
  // set.
  Clear();
}

void TFilmManager::Clear() {
  for (auto& t : tracks_) {
    // Sounds go first, then the scene objects, then the pictures those objects may point into.
    t->sound.reset();
    ReleaseObject(*t);
    ReleasePicture(*t);
  }
  // In motion mode the controlled image may still show a key frame from a picture released above,
  // so its external frame is cleared.
  if (mode_ == Mode::kMotion && scene_)
    if (TKovaObject* o = scene_->Get(control_))
      if (auto* image = dynamic_cast<TKovaCustomImage*>(o)) image->SetExternalFrame(nullptr);
  // Mode, scene, name, size, volume and pause state are kept; only the film's content and playback
  // position are reset.
  tracks_.clear();
  loopStart_ = 0;
  basePoint_ = {};
  relative_ = false;
  totalFrames_ = 0;
  currentFrame_ = -1;
  lastTransition_ = -1;
}

void TFilmManager::Load(FilmFile file, const std::string& name) {
  // Loading always starts from an empty manager, so no object, sound or picture of a previous film
  // survives.
  Clear();
  name_ = name;
  const size_t slash = name.rfind('\\');
  // Everything up to and including the last backslash, or empty when the name has none.
  folder_ = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  size_ = {file.width, file.height};
  background_ = file.backgroundColor;
  relative_ = file.relative != 0;
  basePoint_ = file.basePoint;
  loopStart_ = file.LoopStartFrames();
  const std::vector<int32_t> parents = ResolveFilmParents(file);
  const std::vector<int64_t> starts = FilmAbsoluteStarts(file, parents);
  // Each record is moved out of file, which is why Load takes the file by value.
  for (FilmTrackRecord& rec : file.tracks) {
    auto t = std::make_unique<Track>();
    t->index = static_cast<int>(tracks_.size());
    t->type = rec.Type();
    t->start = file.StartFrames(rec);
    t->length = file.LengthFrames(rec);
    t->loopLength = file.LoopLengthFrames(rec);
    t->startVolume = file.Volume(rec.startVolume);
    t->endVolume = file.Volume(rec.endVolume);
    t->parent = parents[static_cast<size_t>(t->index)];
    t->absStart = Sat32(starts[static_cast<size_t>(t->index)]);
    // Source and transition file names are made relative to the film's name, with different flags.
    if (!rec.source.empty()) t->source = FilmRelativeName(name, rec.source, false);
    if (t->type == TrackType::kTransition && !rec.fileName.empty())
      rec.fileName = FilmRelativeName(name, rec.fileName, true);
    t->rec = std::move(rec);
    tracks_.push_back(std::move(t));
  }
  // Links must exist before Preload, which fills tile start sizes only for tracks without a
  // parent.
  LinkChains();
  for (auto& t : tracks_)
    Preload(*t);
  // The film ends at the latest track end, taken after Preload may have lengthened tracks. For
  // example, tracks at 0 + 25 and 10 + 20 give 30 frames.
  int64_t total = 0;
  for (const auto& t : tracks_)
    total = std::max(total, int64_t{t->absStart} + t->length);
  totalFrames_ = std::max(totalFrames_, Sat32(total));
  // Lengths are final now: each object's screen is known once.
  for (auto& t : tracks_) {
    const int screen = ScreenOfFrame(t->absStart);
    t->screen = t->rec.backScreen ? 1 - screen : screen;
  }
}

std::optional<std::string> TFilmManager::LoadBytes(std::span<const uint8_t> data,
                                                   const std::string& name) {
  // Returns nothing on success, and the error's text otherwise. Only Error is caught; other
  // exceptions propagate after whatever Clear or Load had already done.
  try {
    FilmFile file = ReadFilmFile(data, name);
    // Newer films are read with the newest layout this player knows.
    if (file.version > kFilmVersion)
      std::fprintf(stderr, "kova: film %s is version %d, read as version %d\n", name.c_str(),
                   file.version, kFilmVersion);
    Load(std::move(file), name);
    return std::nullopt;
  } catch (const Error& e) {
    // Hardened: a damaged film is an empty film, never a half-read one.
    Clear();
    return std::string(e.what());
  }
}

// Roots and first children along the resolved parents (which have no cycles).
void TFilmManager::LinkChains() {
  // Gives each track its chain's topmost track as root, and each parent its child.
  const int n = TrackCount();
  // Each walk up stops at a track whose root is known, so long chains cost one pass.
  std::vector<int> root(static_cast<size_t>(n), -1), path;
  for (int i = 0; i < n; ++i) {
    int at = i;
    path.clear();
    while (root[static_cast<size_t>(at)] < 0 && tracks_[at]->parent >= 0) {
      path.push_back(at);
      at = tracks_[at]->parent;
    }
    // The walk stopped either at a track with a known root or at a track with no parent, which is
    // its own root.
    const int top = root[static_cast<size_t>(at)] >= 0 ? root[static_cast<size_t>(at)] : at;
    root[static_cast<size_t>(at)] = top;
    for (int p : path)
      root[static_cast<size_t>(p)] = top;
  }
  for (int i = 0; i < n; ++i)
    tracks_[i]->root = root[static_cast<size_t>(i)];
  // Walking downwards means that when several tracks share a parent, the lowest index is the child
  // kept.
  for (int i = n - 1; i >= 0; --i)
    if (const int p = tracks_[i]->parent; p >= 0) tracks_[p]->child = i;
}

void TFilmManager::Preload(Track& t) {
  // Any earlier picture of the track is released first, so calling Preload again does not hold the
  // picture twice.
  if (!HasPicture(t.type) || !pictures_ || t.source.empty()) return;
  ReleasePicture(t);
  TVellItem* item = nullptr;
  try {
    // The track's address is the owner key, and ReleasePicture passes the same key.
    item = &pictures_->Acquire(&t, t.source, false, false);
  } catch (const Error& e) {
    // A picture that cannot be loaded is only logged. The track keeps no picture and no key
    // durations, so KeyFrameAt returns -1 for it.
    std::fprintf(stderr, "kova: film %s: %s\n", name_.c_str(), e.what());
    return;
  }
  t.picture = item;
  int64_t sum = 0;
  for (const TVellItemFrame& frame : item->frames) {
    // Each key frame lasts at least one film frame, even with a zero delay.
    const int32_t d = std::max<int32_t>(1, FilmFrameOfMs(frame.delay));
    t.keyDurations.push_back(d);
    sum += d;
  }
  if (t.length <= 0) t.length = Sat32(sum);
  // The loop is the picture's full cycle, whatever the file stored.
  t.loopLength = Sat32(sum);
  // A tile without a size takes its first frame's.
  if (t.type == TrackType::kTile && !item->frames.empty() && item->frames[0].image) {
    const int32_t w = item->frames[0].image->Width(), h = item->frames[0].image->Height();
    FilmTrackRecord& r = t.rec;
    if (r.tileEndWidth == 0) r.tileEndWidth = w;
    if (r.tileEndHeight == 0) r.tileEndHeight = h;
    // Start sizes are filled only for unchained tracks, because chained links start from the
    // parent's end size.
    if (t.parent < 0 && r.tileStartWidth == 0) r.tileStartWidth = w;
    if (t.parent < 0 && r.tileStartHeight == 0) r.tileStartHeight = h;
  }
}

void TFilmManager::ReleasePicture(Track& t) {
  // The key durations are cleared too, since they belong to the released picture.
  if (t.picture && pictures_) pictures_->Release(t.picture, &t);
  t.picture = nullptr;
  t.keyDurations.clear();
}

const FilmTrackRecord& TFilmManager::Record(int t) const {
  // These accessors throw std::out_of_range for an index outside the list.
  return tracks_.at(static_cast<size_t>(t))->rec;
}
int TFilmManager::Parent(int t) const {
  return tracks_.at(static_cast<size_t>(t))->parent;
}
int TFilmManager::Child(int t) const {
  return tracks_.at(static_cast<size_t>(t))->child;
}
int32_t TFilmManager::AbsStart(int t) const {
  return tracks_.at(static_cast<size_t>(t))->absStart;
}
int32_t TFilmManager::Start(int t) const {
  return tracks_.at(static_cast<size_t>(t))->start;
}
int32_t TFilmManager::Length(int t) const {
  return tracks_.at(static_cast<size_t>(t))->length;
}
int32_t TFilmManager::LoopLength(int t) const {
  return tracks_.at(static_cast<size_t>(t))->loopLength;
}
const std::string& TFilmManager::SourcePath(int t) const {
  return tracks_.at(static_cast<size_t>(t))->source;
}

bool TFilmManager::HasScreenTracks() const {
  // True when any transition or any back-screen object would make the second screen matter.
  return std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) {
    return t->type == TrackType::kTransition || t->rec.backScreen != 0;
  });
}

int TFilmManager::ObjectScreen(int t) const {
  return tracks_.at(static_cast<size_t>(t))->screen;
}

int TFilmManager::ScreenOfFrame(int32_t f) const {
  // The screen flips with each transition whose last frame is at or before f. For example, a
  // transition at 100 of length 30 ends on frame 129, so f = 129 gives screen 1.
  int count = 0;
  for (const auto& t : tracks_)
    if (t->type == TrackType::kTransition && int64_t{t->absStart} + t->length - 1 <= f) ++count;
  return count % 2;
}

int TFilmManager::KeyFrameAt(int index, int32_t i) const {
  const Track& t = *tracks_.at(static_cast<size_t>(index));
  // Returns -1 without a picture, and callers then skip the key-frame work.
  if (t.keyDurations.empty()) return -1;
  // The frame is wrapped into the loop, and a negative remainder is moved up into range.
  int64_t rest = i % std::max<int32_t>(1, t.loopLength);
  if (rest < 0) rest += std::max<int32_t>(1, t.loopLength);
  // Walks the key durations. For example, durations [3, 2] with i = 7: rest is 2, then 2 - 3 < 0,
  // so key 0. With i = 4, 4 - 3 = 1 and 1 - 2 < 0, so key 1.
  for (size_t k = 0; k < t.keyDurations.size(); ++k) {
    rest -= t.keyDurations[k];
    if (rest < 0) return static_cast<int>(k);
  }
  return static_cast<int>(t.keyDurations.size()) - 1;
}

// ---- Values ----


// Relative motions move positions by (MotionBase - BasePoint).
Point TFilmManager::Relative(Point p) const {
  // For example, base point (10, 10) and motion base (100, 50) move (20, 30) to (110, 70).
  if (mode_ != Mode::kMotion || !relative_) return p;
  return {Sat32(int64_t{p.x} + motionBase_.x - basePoint_.x),
          Sat32(int64_t{p.y} + motionBase_.y - basePoint_.y)};
}

void TFilmManager::ImageValues(const Track& t, int32_t f, FilmFrameValues& v) const {
  const FilmImageBlock& im = t.rec.image;
  // A chained track starts from its parent's end values instead of its own start values.
  const FilmImageBlock* pim = t.parent >= 0 ? &tracks_[t.parent]->rec.image : nullptr;
  const bool chained = pim != nullptr;
  const int32_t i = f - t.absStart;
  // When a child follows, n is one larger, so the last frame stops one step short of the end value
  // and the child's frame 0 shows it. For example, a length of 10 with a child gives n = 11.
  const int32_t n = Sat32(int64_t{t.length} + (t.child >= 0 ? 1 : 0));
  Point from = chained ? pim->endPos : im.startPos;
  Point to = im.endPos;
  from = Relative(from);
  to = Relative(to);
  v.left = FilmInterpolate(im.xMode, from.x, to.x, i, n);
  v.top = FilmInterpolate(im.yMode, from.y, to.y, i, n);
  v.zoomX = FilmInterpolate(im.zoomXMode, FilmZoom(chained ? pim->endZoomX : im.startZoomX),
                            FilmZoom(im.endZoomX), i, n);
  v.zoomY = FilmInterpolate(im.zoomYMode, FilmZoom(chained ? pim->endZoomY : im.startZoomY),
                            FilmZoom(im.endZoomY), i, n);
  ClipOf(im.clip, chained ? &pim->clip : nullptr, i, n, v);
  const int32_t sa = chained ? pim->endAngle : im.startAngle;
  // With both angles 0 the angle is left at its default. Otherwise degrees become 256 steps per
  // turn. For example, 90 gives 64, and -90 gives -64, wrapped to 192.
  if (sa != 0 || im.endAngle != 0) {
    const double d = FilmInterpolateFloat(im.angleMode, sa, im.endAngle, i, n);
    const int64_t r = RoundHalfEven(static_cast<long double>(d) * 256 / 360) % 256;
    v.angle = static_cast<int32_t>(r < 0 ? r + 256 : r);
  }
  v.alpha = AlphaOf(chained ? pim->endAlpha : im.startAlpha, im.endAlpha, i, n);
  // Picture and tile tracks have these offsets replaced in Evaluate by the centre minus the key
  // frame's offset.
  v.offsetX = im.center.x;
  v.offsetY = im.center.y;
}

void TFilmManager::RectValues(const Track& t, int32_t f, FilmFrameValues& v) const {
  const FilmRectBlock& r = t.rec.rect;
  const FilmRectBlock* pr = t.parent >= 0 ? &tracks_[t.parent]->rec.rect : nullptr;
  const int32_t i = f - t.absStart;
  const int32_t n = Sat32(int64_t{t.length} + (t.child >= 0 ? 1 : 0));
  Point from = pr ? pr->endPos : r.startPos;
  Point to = r.endPos;
  from = Relative(from);
  to = Relative(to);
  v.left = FilmInterpolate(r.xMode, from.x, to.x, i, n);
  v.top = FilmInterpolate(r.yMode, from.y, to.y, i, n);
  const int32_t sw = pr ? pr->endWidth : r.startWidth, sh = pr ? pr->endHeight : r.startHeight;
  // Fire interpolates the size itself. The other kinds interpolate the right and bottom edges and
  // derive the size from them.
  if (t.type == TrackType::kFire) {
    v.width = FilmInterpolate(r.xMode, sw, r.endWidth, i, n);
    v.height = FilmInterpolate(r.yMode, sh, r.endHeight, i, n);
  } else {
    // For example, from.x = 0 and width 10 give a right edge of 9; to.x = 100 and width 20 give
    // 119. With mode 0, n = 3 and i = 1, left is 50 and right is 64, so the width is 15.
    const int32_t right = FilmInterpolate(r.xMode, Sat32(int64_t{sw} + from.x - 1),
                                          Sat32(int64_t{r.endWidth} + to.x - 1), i, n);
    const int32_t bottom = FilmInterpolate(r.yMode, Sat32(int64_t{sh} + from.y - 1),
                                           Sat32(int64_t{r.endHeight} + to.y - 1), i, n);
    v.width = Sat32(int64_t{right} - v.left + 1);
    v.height = Sat32(int64_t{bottom} - v.top + 1);
  }
  ClipOf(r.clip, pr ? &pr->clip : nullptr, i, n, v);
}

FilmFrameValues TFilmManager::Evaluate(int index, int32_t f) const {
  const Track& t = *tracks_.at(static_cast<size_t>(index));
  FilmFrameValues v;
  // Compared in 64 bits so that absStart + length cannot overflow. Outside the track only inside
  // is meaningful, and every other field keeps its default.
  v.inside = int64_t{t.absStart} <= f && f < int64_t{t.absStart} + t.length;
  if (!v.inside) return v;
  const FilmTrackRecord& r = t.rec;
  const FilmTrackRecord* pr = t.parent >= 0 ? &tracks_[t.parent]->rec : nullptr;
  const int32_t i = f - t.absStart;
  // Same chain rule as ImageValues: one extra step when a child follows.
  const int32_t n = Sat32(int64_t{t.length} + (t.child >= 0 ? 1 : 0));
  switch (t.type) {
    case TrackType::kPicture:
    case TrackType::kText:
      ImageValues(t, f, v);
      break;
    case TrackType::kTile: {
      ImageValues(t, f, v);
      // Tile edges are built like RectValues, from the image block's positions and the tile sizes.
      const Point from = pr ? pr->image.endPos : r.image.startPos;
      const int32_t sw = pr ? pr->tileEndWidth : r.tileStartWidth;
      const int32_t sh = pr ? pr->tileEndHeight : r.tileStartHeight;
      const int32_t right =
          FilmInterpolate(r.image.xMode, Sat32(int64_t{sw} + from.x - 1),
                          Sat32(int64_t{r.tileEndWidth} + r.image.endPos.x - 1), i, n);
      const int32_t bottom =
          FilmInterpolate(r.image.yMode, Sat32(int64_t{sh} + from.y - 1),
                          Sat32(int64_t{r.tileEndHeight} + r.image.endPos.y - 1), i, n);
      v.width = Sat32(int64_t{right} - v.left + 1);
      v.height = Sat32(int64_t{bottom} - v.top + 1);
      v.scrollX = FilmInterpolate(r.scrollXMode, pr ? pr->endScrollX : r.startScrollX,
                                  r.endScrollX, i, n);
      v.scrollY = FilmInterpolate(r.scrollYMode, pr ? pr->endScrollY : r.startScrollY,
                                  r.endScrollY, i, n);
      // Tiles are never rotated.
      v.angle = 0;
      break;
    }
    case TrackType::kBox: {
      RectValues(t, f, v);
      v.alpha = AlphaOf(pr ? pr->endAlpha : r.startAlpha, r.endAlpha, i, n);
      v.color = InterpolateColor(pr ? pr->endColor : r.startColor, r.endColor, i, n);
      v.borderColor =
          InterpolateColor(pr ? pr->endBorderColor : r.startBorderColor, r.endBorderColor, i, n);
      const int32_t bw = pr ? pr->endBorderWidth : r.startBorderWidth;
      v.borderWidth = bw == r.endBorderWidth ? bw : FilmInterpolate(0, bw, r.endBorderWidth, i, n);
      break;
    }
    case TrackType::kParticle: {
      RectValues(t, f, v);
      v.alpha = AlphaOf(pr ? pr->endAlpha : r.startAlpha, r.endAlpha, i, n);
      v.intervalBase = FilmInterpolate(0, pr ? pr->endInterval : r.startInterval, r.endInterval, i, n);
      v.intervalSpread = FilmInterpolate(
          0, pr ? pr->endIntervalSpread : r.startIntervalSpread, r.endIntervalSpread, i, n);
      v.xBase = FilmInterpolate(r.xBaseMode, pr ? pr->endX : r.startX, r.endX, i, n);
      v.yBase = FilmInterpolate(r.yBaseMode, pr ? pr->endY : r.startY, r.endY, i, n);
      v.xSpread = FilmInterpolate(0, pr ? pr->endXSpread : r.startXSpread, r.endXSpread, i, n);
      v.ySpread = FilmInterpolate(0, pr ? pr->endYSpread : r.startYSpread, r.endYSpread, i, n);
      v.param1 = FilmInterpolateFloat(0, pr ? pr->endParam1 : r.startParam1, r.endParam1, i, n);
      v.param2 = FilmInterpolateFloat(0, pr ? pr->endParam2 : r.startParam2, r.endParam2, i, n);
      v.param3 = FilmInterpolateFloat(0, pr ? pr->endParam3 : r.startParam3, r.endParam3, i, n);
      break;
    }
    case TrackType::kFire:
      RectValues(t, f, v);
      v.zoomX = FilmInterpolate(r.fireZoomXMode, FilmZoom(pr ? pr->fireEndZoomX : r.fireStartZoomX),
                                FilmZoom(r.fireEndZoomX), i, n);
      v.zoomY = FilmInterpolate(r.fireZoomYMode, FilmZoom(pr ? pr->fireEndZoomY : r.fireStartZoomY),
                                FilmZoom(r.fireEndZoomY), i, n);
      break;
    case TrackType::kSound: {
      const Track* prt = t.parent >= 0 ? tracks_[t.parent].get() : nullptr;
      // The start volume is the parent's end volume when chained, so volume carries across links.
      const int64_t vol = FilmInterpolate(r.volumeMode, prt ? prt->endVolume : t.startVolume,
                                          t.endVolume, i, n);
      // The manager's volume_ scales this per thousand. For example, 800 at volume_ 500 gives 400.
      v.volume = Sat32(vol * volume_ / 1000);
      v.balance =
          FilmInterpolate(r.balanceMode, pr ? pr->endBalance : r.startBalance, r.endBalance, i, n);
      break;
    }
    case TrackType::kTransition:
      // Transitions hand over only their progress within the track and its length; ShowTransition
      // reads them from the record directly.
      v.progress = i;
      v.duration = t.length;
      break;
  }
  if (HasPicture(t.type)) {
    // The key frame's own offset is subtracted from the centre, so differently anchored frames
    // line up.
    v.keyFrame = KeyFrameAt(index, i);
    if (v.keyFrame >= 0 && t.picture) {
      const TVellItemFrame& k = t.picture->frames[static_cast<size_t>(v.keyFrame)];
      v.offsetX = Sat32(int64_t{r.image.center.x} - k.offsetX);
      v.offsetY = Sat32(int64_t{r.image.center.y} - k.offsetY);
    }
  }
  return v;
}

// ---- Modes ----

void TFilmManager::SetMotionControl(TKovaBaseList* scene, uint32_t controlId) {
  // Changing mode does not release any objects already made for the previous mode.
  mode_ = Mode::kMotion;
  scene_ = scene;
  control_ = controlId;
}

void TFilmManager::SetScene(TKovaBaseList* scene) {
  mode_ = Mode::kScene;
  scene_ = scene;
  // In scene mode control_ is unused and reset to 0.
  control_ = 0;
}

void TFilmManager::SetOwner(TKovaBaseList* scene, uint32_t ownerId, const std::string& ownerName) {
  mode_ = Mode::kOwned;
  scene_ = scene;
  // In owned mode control_ holds the owner's id, and PlaceObject parents objects to that owner.
  control_ = ownerId;
  ownerName_ = ownerName;
}

void TFilmManager::PrepareFilm() {
  // Only scene mode resizes the scene. Both screens take the background so that either can be
  // shown after a transition; -1 leaves their colours alone.
  if (mode_ == Mode::kScene && scene_) {
    scene_->SetSize(size_.x, size_.y);
    if (background_ != -1) {
      scene_->GetScreen(0).SetColor(background_);
      scene_->GetScreen(1).SetColor(background_);
    }
  }
  // Sounds exist, paused, before the first frame.
  for (auto& t : tracks_)
    if (t->type == TrackType::kSound) ChainSound(*t);
}

void TFilmManager::SetPaused(bool paused) {
  // Repeating the same state does nothing, so no sound is paused or resumed twice.
  if (paused == paused_) return;
  paused_ = paused;
  for (auto& t : tracks_)
    if (t->sound) t->sound->SetPaused(paused);
}

void TFilmManager::SetActive(bool active) {
  active_ = active;
  // Activating resumes nothing here; ApplySound starts paused sounds on the next frame it applies.
  if (active) return;
  for (auto& t : tracks_)
    if (t->sound) t->sound->SetPaused(true);
}

FilmSound* TFilmManager::ChainSound(Track& t) {
  // Only the root holds a sound. A link that somehow has one drops it, and all links share the
  // root's.
  if (t.parent >= 0) t.sound.reset();
  Track& root = *tracks_[static_cast<size_t>(t.root)];
  if (root.sound) return root.sound.get();
  SceneServices* services = scene_ ? scene_->Services() : nullptr;
  // Without a sound factory the film logs once and plays no sound.
  if (!services || !services->filmSounds) {
    NoteUnplayable();
    return nullptr;
  }
  root.sound = services->filmSounds(root.source);
  // A factory that returns nothing leaves the root without a sound, and the factory is asked again
  // on the next call.
  if (!root.sound) return nullptr;
  FilmSound& s = *root.sound;
  s.SetVolume(Sat32(int64_t{root.startVolume} * volume_ / 1000));
  // A sound shorter than its track repeats; a longer one only when the track reaches the film's
  // end and the film loops back into it.
  const auto trackMs = static_cast<int64_t>(static_cast<long double>(root.length) * kFilmFrameMs);
  const int64_t end = int64_t{root.absStart} + root.length;
  // For example, with 300 frames, a loop start of 120 and a root at 100 with length 200: the end
  // is 300 >= 300 and 120 lies within [100, 300) and within (0, 299), so the sound repeats.
  const bool loopsInside = end >= totalFrames_ && loopStart_ >= root.absStart &&
                           loopStart_ < end && loopStart_ > 0 && loopStart_ < totalFrames_ - 1;
  s.SetRepeat(s.LengthMs() < trackMs || loopsInside);
  s.SetBalance(root.rec.startBalance);
  s.SetPaused(true);
  return root.sound.get();
}

void TFilmManager::ApplySound(Track& t, int32_t f) {
  FilmSound* s = ChainSound(t);
  if (!s) return;
  // A backward jump pauses the sound first, so that it restarts from the new position below.
  if (f < t.lastApplied && active_) s->SetPaused(true);
  t.lastApplied = f;
  const Track& root = *tracks_[static_cast<size_t>(t.root)];
  // The film's last frame is left out of the sounding range.
  const int64_t insideEnd = std::min<int64_t>(int64_t{t.absStart} + t.length, totalFrames_ - 1);
  const int index = t.index;
  if (t.absStart <= f && f < insideEnd) {
    const FilmFrameValues v = Evaluate(index, f);
    s->SetVolume(v.volume);
    s->SetBalance(v.balance);
    if (!active_) {
      s->SetPaused(true);
    } else if (!s->Paused() && !s->Stopped()) {
      // Only a drift of three seconds or more moves a playing sound.
      const int64_t at = (int64_t{f} - root.absStart) * 1000 / 60;
      if (std::llabs(int64_t{s->PositionMs()} - at) >= 3000) s->SetPositionMs(Sat32(at));
    } else {
      s->StartPlayback();
    }
    return;
  }
  // Only the chain's last link pauses the sound; a link with a child leaves it running for the
  // next link.
  if (t.child < 0 && !(root.absStart <= f && f < insideEnd)) s->SetPaused(true);
}

// Sound tracks are read and evaluated, but their sounds come with the sound component; the
// film says so once.
void TFilmManager::NoteUnplayable() {
  // The note is made once per manager, and Clear does not reset the flag.
  if (notedUnplayable_) return;
  notedUnplayable_ = true;
  std::fprintf(stderr, "kova: film %s: its sound tracks play nothing yet\n", name_.c_str());
}

TKovaControl* TFilmManager::TrackObject(Track& t) {
  // The track keeps only the id, so the object is looked up again on every use.
  if (!t.object || !scene_) return nullptr;
  TKovaObject* o = scene_->Get(t.object);
  TKovaControl* c = o ? o->AsControl() : nullptr;
  if (!c || scene_->IsPending(c)) {
    t.object = 0;  // deleted by a script or by a load: made again when needed
    return nullptr;
  }
  return c;
}

TKovaControl* TFilmManager::CreateObject(Track& t) {
  // An existing live object is reused, so each frame inside the track does not make a new one.
  if (TKovaControl* c = TrackObject(t)) return c;
  if (!scene_) return nullptr;
  TKovaObject* made = nullptr;
  switch (t.type) {
    case TrackType::kPicture:
      made = scene_->Make<TKovaImage>();
      break;
    case TrackType::kText:
      made = scene_->CreateByType(LT_LABEL);
      break;
    case TrackType::kBox:
      made = scene_->CreateByType(LT_BOX);
      break;
    case TrackType::kTile:
      made = scene_->CreateByType(LT_TILE);
      break;
    case TrackType::kParticle:
      made = scene_->CreateByType(LT_PARTICLE);
      break;
    case TrackType::kFire:
      made = scene_->CreateByType(LT_FIRE);
      break;
    default:
      // Only sound and transition tracks fall here, and ApplyToObject never passes them.
      NoteUnplayable();
      return nullptr;
  }
  TKovaControl* c = made ? made->AsControl() : nullptr;
  if (!c) return nullptr;
  const std::string prefix =
      mode_ == Mode::kOwned ? std::string("\x01") + ownerName_ + "\x01" : std::string("\x01");
  c->SetName(scene_->UniqueName(prefix));
  // A scene-mode label is parented to a screen picked from the active screen at creation;
  // PlaceObject then moves it to the track's own screen.
  if (t.type == TrackType::kText && mode_ == Mode::kScene) {
    const int active = scene_->ActiveIndex();
    c->SetParent(&scene_->GetScreen(t.rec.backScreen ? 1 - active : active));
  }
  t.object = c->Id();
  return c;
}

void TFilmManager::ReleaseObject(Track& t) {
  TKovaControl* c = TrackObject(t);
  // The id is dropped even when the object has already gone, so the track never points at a stale
  // object.
  t.object = 0;
  if (!c) return;
  c->Invalidate();
  // A custom image stops showing the key frame before it is scrapped.
  if (auto* image = dynamic_cast<TKovaCustomImage*>(c)) image->SetExternalFrame(nullptr);
  c->Scrap();
}

// The tables below list what each kind of track hands its object, in the order it is set.
enum class FilmGive : uint8_t {
  kKeyFrame,       // the key frame's picture as the object's external picture
  kFrameSize,      // motion mode: Width, Height = zoom x the key frame's size / 256
  kWidth,
  kHeight,
  kBounds,         // SetBounds(left, top, width, height)
  kMotionPos,      // MotionX, MotionY
  kLeft,
  kTop,
  kPriority,       // the track's Priority
  kBasePriority,   // the motion's base Priority + the track's
  kSubPriority,    // the track's Priority as the control's sub-priority
  kFlips,
  kOffsets,
  kZooms,
  kAngle,
  kAlpha,
  kClip,
  kCaptureMask,
  kDistances,
  kScrolls,
  kFont,
  kText,
  kColors,         // Color, BorderWidth, BorderColor
  kFire,           // OrigWidth, OrigHeight, ZoomX, ZoomY, Power
  kParticle,       // Source, PartMotion, Index = WarmUp, Param1-3
  kEmitter,        // the spawn values in place of the emitter's expressions
};

namespace {

using Give = FilmGive;
using Handover = std::initializer_list<Give>;

// Scene and owned modes: the track's own object.
const Handover kOwnPicture = {Give::kKeyFrame, Give::kZooms,   Give::kPriority,
                              Give::kFlips,    Give::kOffsets, Give::kLeft,
                              Give::kTop,      Give::kAngle,   Give::kAlpha,
                              Give::kClip,     Give::kCaptureMask};
// Unlike kOwnPicture, a tile takes width and height first and gets distances and scrolls but no
// angle or capture mask.
const Handover kOwnTile = {Give::kWidth,   Give::kHeight, Give::kKeyFrame, Give::kZooms,
                           Give::kPriority, Give::kDistances, Give::kFlips,  Give::kOffsets,
                           Give::kLeft,    Give::kTop,    Give::kAlpha,    Give::kScrolls,
                           Give::kClip};
const Handover kOwnText = {Give::kFont,    Give::kFlips, Give::kText,  Give::kPriority,
                           Give::kLeft,    Give::kTop,   Give::kOffsets, Give::kAlpha,
                           Give::kAngle,   Give::kZooms, Give::kClip};
// Boxes take their whole rectangle at once through SetBounds, then colours.
const Handover kOwnBox = {Give::kBounds, Give::kPriority, Give::kAlpha, Give::kColors,
                          Give::kClip};
// kEmitter follows kParticle, so the emitter values are set after the source and parameters.
const Handover kOwnParticle = {Give::kBounds,   Give::kPriority, Give::kAlpha,
                               Give::kParticle, Give::kEmitter,  Give::kClip};
const Handover kOwnFire = {Give::kPriority, Give::kLeft, Give::kTop, Give::kFire, Give::kClip};
// Motion mode: the controlled control.
const Handover kMotionPicture = {Give::kKeyFrame, Give::kFrameSize, Give::kSubPriority,
                                 Give::kFlips,    Give::kMotionPos, Give::kOffsets,
                                 Give::kZooms,    Give::kAngle,     Give::kAlpha,
                                 Give::kClip,     Give::kCaptureMask};
// Motion tables move the controlled control through kMotionPos and add basePriority_ to the
// track's priority.
const Handover kMotionTile = {Give::kKeyFrame,  Give::kBasePriority, Give::kDistances,
                              Give::kFlips,     Give::kMotionPos,    Give::kWidth,
                              Give::kHeight,    Give::kOffsets,      Give::kZooms,
                              Give::kAlpha,     Give::kScrolls,      Give::kClip};
const Handover kMotionText = {Give::kFont,    Give::kText,  Give::kBasePriority,
                              Give::kMotionPos, Give::kOffsets, Give::kAlpha,
                              Give::kAngle,   Give::kZooms, Give::kClip};
const Handover kMotionBox = {Give::kMotionPos, Give::kWidth, Give::kHeight, Give::kBasePriority,
                             Give::kAlpha,     Give::kColors, Give::kClip};
// A motion particle gets no source, parameters or emitter values; only its position, size,
// priority, alpha and clip change.
const Handover kMotionParticle = {Give::kMotionPos,    Give::kWidth, Give::kHeight,
                                  Give::kBasePriority, Give::kAlpha, Give::kClip};
const Handover kMotionFire = {Give::kBasePriority, Give::kMotionPos, Give::kFire, Give::kClip};

// Wraps the value as an integer property.
void Set(TKovaControl& c, int code, int32_t v) {
  c.SetProp(code, PropValue::Int(v));
}
// Wraps the value as a boolean property.
void SetBool(TKovaControl& c, int code, bool v) {
  c.SetProp(code, PropValue::Bool(v));
}

}  // namespace

// Hands the values of one frame to a control in the order of the handover.
void TFilmManager::HandOver(const Track& t, const FilmFrameValues& v, TKovaControl& c,
                            std::initializer_list<FilmGive> steps) const {
  const FilmTrackRecord& r = t.rec;
  // Key is null when there is no key frame or no picture, which makes kKeyFrame and kFrameSize do
  // nothing.
  const TVellItemFrame* key =
      v.keyFrame >= 0 && t.picture ? &t.picture->frames[static_cast<size_t>(v.keyFrame)] : nullptr;
  for (const Give step : steps) {
    switch (step) {
      case Give::kKeyFrame:
        // Only custom images can show an external frame; other controls ignore this step.
        if (auto* image = dynamic_cast<TKovaCustomImage*>(&c); image && key)
          image->SetExternalFrame(key);
        break;
      case Give::kFrameSize:
        if (key && key->image) {
          // For example, zoom 384 and a key frame 40 wide give a width of 60.
          Set(c, PR_WIDTH, Sat32(int64_t{v.zoomX} * key->image->Width() / 256));
          Set(c, PR_HEIGHT, Sat32(int64_t{v.zoomY} * key->image->Height() / 256));
        }
        break;
      case Give::kWidth:
        Set(c, PR_WIDTH, v.width);
        break;
      case Give::kHeight:
        Set(c, PR_HEIGHT, v.height);
        break;
      case Give::kBounds:
        c.SetBounds(v.left, v.top, v.width, v.height);
        break;
      case Give::kMotionPos:
        c.SetMotionPos(v.left, v.top);
        break;
      case Give::kLeft:
        Set(c, PR_LEFT, v.left);
        break;
      case Give::kTop:
        Set(c, PR_TOP, v.top);
        break;
      case Give::kPriority:
        Set(c, PR_PRIORITY, r.priority);
        break;
      case Give::kBasePriority:
        // Saturated, so a large base priority cannot wrap.
        Set(c, PR_PRIORITY, Sat32(int64_t{basePriority_} + r.priority));
        break;
      case Give::kSubPriority:
        c.SetSubPriority(r.priority);
        break;
      case Give::kFlips:
        SetBool(c, PR_FLIPH, r.flipH != 0);
        SetBool(c, PR_FLIPV, r.flipV != 0);
        break;
      case Give::kOffsets:
        Set(c, PR_OFFSETX, v.offsetX);
        Set(c, PR_OFFSETY, v.offsetY);
        break;
      case Give::kZooms:
        Set(c, PR_ZOOMX, v.zoomX);
        Set(c, PR_ZOOMY, v.zoomY);
        break;
      case Give::kAngle:
        Set(c, PR_ANGLE, v.angle);
        break;
      case Give::kAlpha:
        Set(c, PR_ALPHA, v.alpha);
        break;
      case Give::kClip:
        Set(c, PR_CLIPLEFT, v.clipLeft);
        Set(c, PR_CLIPTOP, v.clipTop);
        Set(c, PR_CLIPWIDTH, v.clipWidth);
        Set(c, PR_CLIPHEIGHT, v.clipHeight);
        break;
      case Give::kCaptureMask:
        // Always set to true; this step writes no value from the track.
        SetBool(c, PR_CAPTUREMASK, true);
        break;
      case Give::kDistances:
        Set(c, PR_DISTANCEX, r.distanceX);
        Set(c, PR_DISTANCEY, r.distanceY);
        break;
      case Give::kScrolls:
        Set(c, PR_SCROLLX, v.scrollX);
        Set(c, PR_SCROLLY, v.scrollY);
        break;
      case Give::kFont:
        c.SetProp(PR_FONTNAME, PropValue::Str(r.fontName));
        Set(c, PR_FONTHEIGHT, r.fontHeight);
        Set(c, PR_LINESPACE, r.lineSpace);
        Set(c, PR_FONTCOLOR, r.fontColor);
        Set(c, PR_FONTSTYLE, r.fontStyle);
        SetBool(c, PR_ANTIALIAS, r.antiAlias != 0);
        Set(c, PR_HALIGN, r.hAlign);
        break;
      case Give::kText:
        c.SetProp(PR_TEXT, PropValue::Str(r.text));
        break;
      case Give::kColors:
        Set(c, PR_COLOR, v.color);
        Set(c, PR_BORDERWIDTH, v.borderWidth);
        Set(c, PR_BORDERCOLOR, v.borderColor);
        break;
      case Give::kFire:
        Set(c, PR_ORIGWIDTH, v.width);
        Set(c, PR_ORIGHEIGHT, v.height);
        Set(c, PR_ZOOMX, v.zoomX);
        Set(c, PR_ZOOMY, v.zoomY);
        Set(c, PR_POWER, r.power);
        break;
      case Give::kParticle:
        c.SetProp(PR_SOURCE, PropValue::Str(t.source));
        Set(c, PR_PARTMOTION, r.partMotion);
        Set(c, PR_INDEX, r.warmUp);
        c.SetProp(PR_PARAM1, PropValue::Float(v.param1));
        c.SetProp(PR_PARAM2, PropValue::Float(v.param2));
        c.SetProp(PR_PARAM3, PropValue::Float(v.param3));
        break;
      case Give::kEmitter:
        if (auto* emitter = dynamic_cast<TKovaParticle*>(&c)) {
          // The emitter waits IntervalBase - IntervalSpread div 2 + random(IntervalSpread).
          const int32_t base = Sat32(int64_t{v.intervalBase} - v.intervalSpread / 2);
          emitter->SetFilmEmitter(
              TKovaParticleParam{v.xBase, v.yBase, v.xSpread, v.ySpread, base, v.intervalSpread});
        }
        break;
    }
  }
}

// Motion mode: the track's values go to the controlled control.
void TFilmManager::ApplyToControl(Track& t, int32_t f, TKovaControl& c) {
  // A control's motion plays its sound tracks too.
  if (t.type == TrackType::kSound) return ApplySound(t, f);
  // The controlled control is changed only on frames inside the track and keeps its last values
  // otherwise.
  const FilmFrameValues v = Evaluate(t.index, f);
  if (!v.inside) return;
  switch (t.type) {
    case TrackType::kPicture:
      return HandOver(t, v, c, kMotionPicture);
    case TrackType::kTile:
      return HandOver(t, v, c, kMotionTile);
    case TrackType::kText:
      return HandOver(t, v, c, kMotionText);
    case TrackType::kBox:
      return HandOver(t, v, c, kMotionBox);
    case TrackType::kParticle:
      return HandOver(t, v, c, kMotionParticle);
    case TrackType::kFire:
      return HandOver(t, v, c, kMotionFire);
    case TrackType::kSound:
    case TrackType::kTransition:
      return;
  }
}

// Scene and owned modes: the track's own object, made on its first frame inside and scrapped on
// the first frame outside.
void TFilmManager::ApplyToObject(Track& t, int32_t f) {
  // Transitions are shown by ShowTransition and have no object of their own.
  if (t.type == TrackType::kTransition) return;
  if (t.type == TrackType::kSound) return ApplySound(t, f);
  if (t.type == TrackType::kParticle || t.type == TrackType::kFire) return ApplyToChain(t, f);
  const FilmFrameValues v = Evaluate(t.index, f);
  // The first frame outside a track scraps its object, and the next frame inside makes a new one.
  if (!v.inside) return ReleaseObject(t);
  TKovaControl* c = CreateObject(t);
  // No scene, or a control that could not be made, skips the frame.
  if (!c) return;
  // A tile takes its size before its parent; the others are placed first.
  if (t.type == TrackType::kTile) {
    Set(*c, PR_WIDTH, v.width);
    Set(*c, PR_HEIGHT, v.height);
  }
  PlaceObject(t, *c);
  switch (t.type) {
    case TrackType::kPicture:
      // A picture track without key frames changes nothing of its object.
      if (v.keyFrame >= 0 && t.picture) HandOver(t, v, *c, kOwnPicture);
      return;
    case TrackType::kTile:
      return HandOver(t, v, *c, kOwnTile);
    case TrackType::kText:
      return HandOver(t, v, *c, kOwnText);
    case TrackType::kBox:
      return HandOver(t, v, *c, kOwnBox);
    default:
      return;
  }
}

// Scene and owned modes: the cinema, or the screen of the track.
void TFilmManager::PlaceObject(const Track& t, TKovaControl& c) {
  // Only called with scene_ set, as ShowFrame checks before applying tracks.
  TKovaControl* parent = nullptr;
  if (mode_ == Mode::kOwned) {
    // In owned mode a missing owner leaves the object with its current parent.
    TKovaObject* owner = scene_->Get(control_);
    parent = owner ? owner->AsControl() : nullptr;
  } else {
    parent = &scene_->GetScreen(t.screen);
  }
  // Reparents only on a change, so unchanged frames leave the parent as it is.
  if (parent && c.Parent() != parent) c.SetParent(parent);
}

// Particle and fire chains share one object, the root track's, from the first frame inside the
// chain to the first frame after its last link.
void TFilmManager::ApplyToChain(Track& t, int32_t f) {
  Track& root = *tracks_[static_cast<size_t>(t.root)];
  // A link's own object id, if any, is released, because the chain draws with the root's object.
  if (t.parent >= 0) ReleaseObject(t);
  const FilmFrameValues v = Evaluate(t.index, f);
  if (!v.inside) {
    // Only the last link, once f has left the range from the root's start to this link's end,
    // scraps the shared object.
    if (t.child < 0 && !(root.absStart <= f && f < int64_t{t.absStart} + t.length))
      ReleaseObject(root);
    return;
  }
  // The root's object is made or reused, then placed and fed with this link's values and screen.
  TKovaControl* c = CreateObject(root);
  if (!c) return;
  PlaceObject(t, *c);
  HandOver(t, v, *c, t.type == TrackType::kParticle ? kOwnParticle : kOwnFire);
}

void TFilmManager::ShowTransition(int32_t f) {
  // Found is the last transition in list order that covers f, and ended counts those already over.
  int found = -1, ended = 0;
  for (int i = 0; i < TrackCount(); ++i) {
    const Track& t = *tracks_[static_cast<size_t>(i)];
    if (t.type != TrackType::kTransition) continue;
    // A transition counts here one frame later than in the screen choice of objects; both are
    // the films' own rules.
    if (int64_t{t.absStart} + t.length <= f) ++ended;
    if (t.absStart <= f && f < int64_t{t.absStart} + t.length) found = i;
  }
  const int p = ended % 2;
  if (found >= 0) {
    const Track& t = *tracks_[static_cast<size_t>(found)];
    // A different transition from the last frame forces a restart. The options are sent when the
    // transition is running and has just been forced or has just started.
    const bool force = found != lastTransition_;
    const bool before = scene_->TransitionRunning();
    scene_->StartTransition(p, t.rec.kind, t.rec.reverse, force, f - t.absStart, t.length);
    if (scene_->TransitionRunning() && (force || !before))
      scene_->SetTransitionOptions(t.rec.param0, t.rec.param1, t.rec.fileName);
  } else {
    // With no transition covering f, kind 0 is started, and it is forced only when a transition
    // was shown last frame.
    scene_->StartTransition(p, 0, 0, lastTransition_ >= 0, 0, 0);
  }
  // The active screen's children are sorted again on every frame.
  scene_->ActiveScreen().SortChildren();
  lastTransition_ = found;
}

void TFilmManager::ShowFrame(int32_t f) {
  if (mode_ == Mode::kMotion) {
    // In motion mode, a controlled control that is gone skips all tracks for this frame.
    TKovaObject* o = scene_ ? scene_->Get(control_) : nullptr;
    if (TKovaControl* c = o ? o->AsControl() : nullptr)
      for (auto& t : tracks_)
        ApplyToControl(*t, f, *c);
  } else if (mode_ != Mode::kNone && scene_) {
    for (auto& t : tracks_)
      ApplyToObject(*t, f);
    if (mode_ == Mode::kScene) ShowTransition(f);
  }
  // The frame is recorded even when nothing was applied, as in mode kNone or with no scene.
  currentFrame_ = f;
}

}  // namespace kova
