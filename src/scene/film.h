// Films: a timeline of tracks, each animating one scene object from frame to frame. One film
// drives the control its motion is attached to (motion mode), fills a cinema's private scene
// (scene mode) or makes children of a cinema in the main scene (owned mode).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scene/film_file.h"
#include "scene/motion.h"

namespace kova {

class TKovaBaseList;
class TKovaControl;
class TVellCollection;
class TVellItem;
struct TVellItemFrame;

// What a sound track needs of the sound it plays (a sound object of the main scene, held by the
// sound component; the film keeps only this handle).
class FilmSound {
 public:
  virtual ~FilmSound() = default;
  virtual void SetVolume(int32_t v) = 0;
  virtual void SetBalance(int32_t v) = 0;
  virtual void SetRepeat(bool on) = 0;
  virtual void SetPaused(bool on) = 0;
  virtual bool Paused() const = 0;
  // The play state is "stop" (ended, or never started).
  virtual bool Stopped() const = 0;
  virtual int32_t PositionMs() const = 0;
  virtual void SetPositionMs(int32_t ms) = 0;
  // The sound's length in ms (its PR_COUNT).
  virtual int32_t LengthMs() const = 0;
  virtual void StartPlayback() = 0;
};

// The value at step i of n between a and b: mode 0 linear (the product wraps in 32 bits, the
// division truncates), 1 slow start, other modes slow end; step 0 gives a, step n - 1 gives b.
int32_t FilmInterpolate(int mode, int32_t a, int32_t b, int32_t i, int32_t n);
// The same on doubles without rounding; mode 0 divides by n, not n - 1 (so a linear angle never
// quite reaches its end before the last step).
double FilmInterpolateFloat(int mode, double a, double b, int32_t i, int32_t n);
// A zoom factor as the controls take it: trunc(z * 256), saturated, NaN 0.
int32_t FilmZoom(double z);

// What one track hands its object at one frame.
struct FilmFrameValues {
  bool inside = false;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t zoomX = 256, zoomY = 256, angle = 0, alpha = 255;
  int32_t clipLeft = 0, clipTop = 0, clipWidth = 0, clipHeight = 0;
  int32_t offsetX = 0, offsetY = 0;
  int32_t keyFrame = -1;  // picture and tile tracks
  int32_t scrollX = 0, scrollY = 0;
  int32_t color = 0, borderColor = 0, borderWidth = 0;
  int32_t volume = 0, balance = 0;
  // Particle emitter.
  int32_t intervalBase = 0, intervalSpread = 0, xBase = 0, yBase = 0, xSpread = 0, ySpread = 0;
  double param1 = 0, param2 = 0, param3 = 0;
  // Transition tracks: film frames into the transition and its length.
  int32_t progress = 0, duration = 0;
};

// One value a track hands its object (the handover tables are in film.cpp).
enum class FilmGive : uint8_t;

class TFilmManager : public MotionFilm {
 public:
  // Pictures of picture and tile tracks come from the cache (none: tracks have no key frames).
  explicit TFilmManager(TVellCollection* pictures = nullptr);
  ~TFilmManager() override;
  TFilmManager(const TFilmManager&) = delete;
  TFilmManager& operator=(const TFilmManager&) = delete;

  // Takes a read file; `name` is the film's own name, against which the names inside it are
  // made absolute. Parents are resolved (cycles cut), absolute starts computed, pictures loaded.
  void Load(FilmFile file, const std::string& name);
  // Reads a film file. A damaged one gives an empty film; the result then says what and where.
  std::optional<std::string> LoadBytes(std::span<const uint8_t> data, const std::string& name);
  void Clear();

  // ---- MotionFilm ----
  int32_t TotalFrames() const override { return totalFrames_; }
  int32_t LoopStart() const override { return loopStart_; }
  bool Relative() const override { return relative_; }
  int32_t CurrentFrame() const override { return currentFrame_; }
  void SetMotionControl(TKovaBaseList* scene, uint32_t controlId) override;
  void SetMotionBase(Point base) override { motionBase_ = base; }
  void SetBasePriority(int32_t priority) override { basePriority_ = priority; }
  void ShowFrame(int32_t f) override;

  // ---- Cinemas ----
  // Scene mode: the tracks' objects go into this scene, on its screens.
  void SetScene(TKovaBaseList* scene);
  // Owned mode: the objects go into `scene` as children of the cinema `ownerId`.
  void SetOwner(TKovaBaseList* scene, uint32_t ownerId, const std::string& ownerName);
  void PrepareFilm();
  bool HasScreenTracks() const;
  Point Size() const { return size_; }
  int32_t BackgroundColor() const { return background_; }
  // Passed to the tracks: sound tracks pause or resume their sounds.
  void SetPaused(bool paused);
  // An inactive film pauses its sounds.
  void SetActive(bool active);
  void SetVolume(int32_t v) { volume_ = v; }
  int32_t Volume() const { return volume_; }

  // ---- Tracks ----
  int TrackCount() const { return static_cast<int>(tracks_.size()); }
  const FilmTrackRecord& Record(int t) const;
  // Resolved parent (-1: none) and first child (-1: none).
  int Parent(int t) const;
  int Child(int t) const;
  int32_t AbsStart(int t) const;
  int32_t Start(int t) const;
  int32_t Length(int t) const;
  int32_t LoopLength(int t) const;
  // A picture, tile, sound or particle source made absolute against the film.
  const std::string& SourcePath(int t) const;
  // The values track t hands its object at frame f (relative positions as if the control stood
  // at MotionBase).
  FilmFrameValues Evaluate(int t, int32_t f) const;
  // Screen parity of an object whose track starts at f: the transition tracks ending by f.
  int ScreenOfFrame(int32_t f) const;
  // Scene mode: the screen track t's object goes on (its start's parity, swapped by BackScreen).
  int ObjectScreen(int t) const;
  // Key frame of a picture or tile track at frame i into the track (-1 without key frames).
  int KeyFrameAt(int t, int32_t i) const;

 private:
  struct Track;
  enum class Mode { kNone, kMotion, kScene, kOwned };

  void LinkChains();
  void Preload(Track& t);
  void ReleasePicture(Track& t);
  Point Relative(Point p) const;
  void ImageValues(const Track& t, int32_t f, FilmFrameValues& v) const;
  void RectValues(const Track& t, int32_t f, FilmFrameValues& v) const;
  // Scene and owned modes.
  TKovaControl* TrackObject(Track& t);
  TKovaControl* CreateObject(Track& t);
  void ReleaseObject(Track& t);
  void ApplyToObject(Track& t, int32_t f);
  void ApplyToChain(Track& t, int32_t f);
  void PlaceObject(const Track& t, TKovaControl& c);
  void HandOver(const Track& t, const FilmFrameValues& v, TKovaControl& c,
                std::initializer_list<FilmGive> steps) const;
  void ApplyToControl(Track& t, int32_t f, TKovaControl& c);
  void ShowTransition(int32_t f);
  // Sound tracks: the chain's sound (made by the root track), then this frame's values.
  FilmSound* ChainSound(Track& t);
  void ApplySound(Track& t, int32_t f);
  void NoteUnplayable();

  TVellCollection* pictures_;
  std::string name_, folder_;
  std::vector<std::unique_ptr<Track>> tracks_;
  Point size_;
  int32_t background_ = -1;
  bool relative_ = false;
  Point basePoint_;
  int32_t loopStart_ = 0, totalFrames_ = 0, currentFrame_ = -1;
  bool paused_ = false, active_ = true;
  int32_t volume_ = 1000;

  Mode mode_ = Mode::kNone;
  TKovaBaseList* scene_ = nullptr;
  uint32_t control_ = 0;  // motion mode: the controlled control; owned mode: the cinema
  std::string ownerName_;
  Point motionBase_;
  int32_t basePriority_ = 0;
  int lastTransition_ = -1;
  bool notedUnplayable_ = false;
};

}  // namespace kova
