// Films played frame by frame: the values tracks compute (interpolation modes, chains, angles,
// alpha, zoom, key frames, transitions), motion mode on a control, and the time rules.
#include "scene/film.h"

#include <gtest/gtest.h>

#include "scene/box.h"
#include "scene/pictures.h"
#include "scene/test_scene.h"

namespace kova {
namespace {

// A picture track over frames [start, start + length) moving x from a to b in a mode.
FilmTrackRecord Moving(int mode, int32_t a, int32_t b, int32_t length, int32_t start = 0) {
  // Only x moves; y stays 0 and every other image field keeps its initial value, so angle, alpha
  // and zoom sit at their stored defaults.
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(TrackType::kPicture);
  t.length = length;
  t.start = start;
  t.image.startPos = {a, 0};
  t.image.endPos = {b, 0};
  t.image.xMode = static_cast<uint8_t>(mode);
  return t;
}

FilmFile Film(std::vector<FilmTrackRecord> tracks, int32_t version = kFilmVersion) {
  FilmFile f;
  f.version = version;
  f.width = 640;
  f.height = 480;
  f.tracks = std::move(tracks);
  return f;
}

// Both ends are inclusive: from 0 to 10 gives 11 values.
std::vector<int32_t> Lefts(const TFilmManager& film, int track, int32_t from, int32_t to) {
  std::vector<int32_t> out;
  for (int32_t f = from; f <= to; ++f)
    out.push_back(film.Evaluate(track, f).left);
  return out;
}

// Eleven frames give ten steps, so mode 0 adds 10 a frame and reaches b on the last frame; mode 1
// starts slow and mode 2 starts fast, both ending at 100.
TEST(Film, TheThreeModesOverElevenFrames) {
  const struct {
    int mode;
    std::vector<int32_t> values;
  } cases[] = {
      {0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {1, {0, 4, 9, 16, 24, 35, 46, 58, 72, 86, 100}},
      {2, {0, 14, 28, 42, 54, 65, 76, 84, 91, 96, 100}},
  };
  for (const auto& c : cases) {
    TFilmManager film;
    film.Load(Film({Moving(c.mode, 0, 100, 11)}), "f.kcm");
    EXPECT_EQ(Lefts(film, 0, 0, 10), c.values) << "mode " << c.mode;
    EXPECT_EQ(film.TotalFrames(), 11);
  }
}

TEST(Film, AChainedTrackStartsWhereItsParentWouldEnd) {
  FilmTrackRecord child = Moving(0, 555, 200, 5, 11);
  child.parent = 0;  // its own start value is ignored
  TFilmManager film;
  film.Load(Film({Moving(0, 0, 100, 11), child}), "f.kcm");
  // With a child the parent is stretched to the child's start: frame f gives 100 * f / 11, so
  // frame 10 is 90, not 100, and the child's frame 11 goes on from 100 rather than its own 555.
  EXPECT_EQ(Lefts(film, 0, 0, 10), (std::vector<int32_t>{0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90}));
  EXPECT_EQ(film.AbsStart(1), 11);
  EXPECT_EQ(film.Evaluate(1, 11).left, 100);
  EXPECT_EQ(film.Evaluate(1, 15).left, 200);
  // The child's last frame is 11 + 5 - 1 = 15, so the film holds 16 frames.
  EXPECT_EQ(film.TotalFrames(), 16);
}

TEST(Film, AnglesAlphaAndZoom) {
  FilmTrackRecord turn = Moving(0, 0, 0, 11);
  turn.image.endAngle = -90;
  FilmTrackRecord full = Moving(0, 0, 0, 11);
  full.image.endAngle = 360;
  FilmTrackRecord fade = Moving(0, 0, 0, 11);
  fade.image.startAlpha = 255;
  fade.image.endAlpha = -100;
  FilmTrackRecord plain = Moving(0, 0, 0, 11);
  FilmTrackRecord zoom = Moving(0, 0, 0, 11);
  zoom.image.startZoomX = zoom.image.endZoomX = 1.999;
  zoom.image.startZoomY = zoom.image.endZoomY = std::numeric_limits<double>::quiet_NaN();
  TFilmManager film;
  film.Load(Film({turn, full, fade, plain, zoom}), "f.kcm");
  EXPECT_EQ(film.Evaluate(0, 8).angle, 209);
  EXPECT_EQ(film.Evaluate(0, 9).angle, 204);
  EXPECT_EQ(film.Evaluate(0, 10).angle, 192);
  // A full turn of 360 comes back to 0.
  EXPECT_EQ(film.Evaluate(1, 10).angle, 0);
  EXPECT_EQ(film.Evaluate(2, 0).alpha, 255);
  EXPECT_EQ(film.Evaluate(2, 10).alpha, 356);
  EXPECT_EQ(film.Evaluate(3, 5).alpha, 255) << "stored zeros mean opaque";
  // Zoom factors become integers at 256 per 1.0, truncated: 1.999 x 256 = 511.744 gives 511.
  EXPECT_EQ(film.Evaluate(4, 3).zoomX, 511);
  EXPECT_EQ(film.Evaluate(4, 3).zoomY, 0) << "NaN zooms are 0";
}

TEST(Film, KeyFramesLastTheirDelayInFilmFramesAndLoop) {
  test::PictureFiles pictures;
  // The two delays of 100 and 50 ms take 6 and 3 film frames, so a stored length of 0 becomes 9
  // and the loop is the same 9 frames.
  pictures.files.Put("anim.vel", test::NumberedVel(4, 4, {100, 50}));
  FilmTrackRecord t = Moving(0, 0, 0, 0);  // the length comes from the picture
  t.source = "anim.vel";
  TFilmManager film(&pictures.cache);
  film.Load(Film({t}), "f.kcm");
  EXPECT_EQ(film.Length(0), 9);
  EXPECT_EQ(film.LoopLength(0), 9);
  std::vector<int> keys;
  for (int32_t i = 0; i < 9; ++i)
    keys.push_back(film.KeyFrameAt(0, i));
  EXPECT_EQ(keys, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(film.KeyFrameAt(0, 10), 0) << "frame 10 of a 9-frame loop shows the first again";
}

// The base point {10, 10} is taken off the track's position and the motion base {100, 50} added:
// frame 1 has x = 20, giving 20 - 10 + 100 = 110.
TEST(Film, ARelativeMotionMovesFromTheControlsPlace) {
  test::TestScene scene(640, 480);
  auto* box = scene.Make<TKovaBox>();
  box->SetParent(&scene.ActiveScreen());
  box->SetBounds(100, 50, 10, 10);
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(TrackType::kBox);
  t.length = 3;
  t.rect.startPos = {10, 10};
  t.rect.endPos = {30, 10};
  FilmFile file = Film({t});
  file.kind = FilmKind::kMotion;
  file.relative = 1;
  file.basePoint = {10, 10};
  TFilmManager film;
  film.Load(file, "m.kmt");
  // The control and its base are set before the first ShowFrame, which writes MotionX and MotionY
  // of that box.
  film.SetMotionControl(&scene, box->Id());
  film.SetMotionBase({100, 50});
  std::vector<int32_t> xs;
  for (int32_t f = 0; f < 3; ++f) {
    film.ShowFrame(f);
    xs.push_back(box->MotionX());
  }
  EXPECT_EQ(xs, (std::vector<int32_t>{100, 110, 120}));
  EXPECT_EQ(box->MotionY(), 50);
}

// Frames 60 to 89 are inside; the screen switches to 1 on the track's last frame, 89, and progress
// counts frames from the start, 0 to 29, over a duration of 30.
TEST(Film, ATransitionTrackPicksScreensAndDrivesItsProgress) {
  FilmTrackRecord wipe;
  wipe.typeByte = static_cast<uint8_t>(TrackType::kTransition);
  wipe.start = 60;
  wipe.length = 30;
  TFilmManager film;
  film.Load(Film({wipe}), "f.kcm");
  EXPECT_TRUE(film.HasScreenTracks());
  EXPECT_EQ(film.ScreenOfFrame(88), 0);
  EXPECT_EQ(film.ScreenOfFrame(89), 1);
  EXPECT_FALSE(film.Evaluate(0, 59).inside);
  EXPECT_EQ(film.Evaluate(0, 60).progress, 0);
  EXPECT_EQ(film.Evaluate(0, 89).progress, 29);
  EXPECT_EQ(film.Evaluate(0, 89).duration, 30);
  EXPECT_FALSE(film.Evaluate(0, 90).inside);
}

// Version 106 doubles every stored time: start 5 to 10, length 6 to 12, loop length 3 to 6, loop
// start 7 to 14; the sound's 4 frames become 8, so frame 7 is its last, where -10000 on the old
// scale is volume 0.
TEST(Film, OldVersionsCountThirtyFramesAndOldVolumes) {
  FilmTrackRecord t = Moving(0, 0, 100, 6, 5);
  t.loopLength = 3;
  FilmTrackRecord sound;
  sound.typeByte = static_cast<uint8_t>(TrackType::kSound);
  sound.length = 4;
  sound.startVolume = 0;
  sound.endVolume = -10000;
  FilmFile file = Film({t, sound}, 106);
  file.loopStart = 7;
  TFilmManager film;
  film.Load(file, "f.kcm");
  EXPECT_EQ(film.Start(0), 10);
  EXPECT_EQ(film.Length(0), 12);
  EXPECT_EQ(film.LoopLength(0), 6);
  EXPECT_EQ(film.LoopStart(), 14);
  EXPECT_EQ(film.Evaluate(1, 0).volume, 1000);
  EXPECT_EQ(film.Evaluate(1, 7).volume, 0);
}

TEST(Film, ParentCyclesAndSelfParentsAreCut) {
  FilmTrackRecord a = Moving(0, 0, 10, 5, 1), b = Moving(0, 0, 10, 5, 2),
                  c = Moving(0, 0, 10, 5, 3);
  a.parent = 1;
  b.parent = 0;  // a <-> b
  c.parent = 2;  // itself
  TFilmManager film;
  film.Load(Film({a, b, c}), "f.kcm");
  // Which of the two loses its parent is left open; the self parent is cut, so track 2 starts at
  // its own 3.
  EXPECT_TRUE(film.Parent(0) < 0 || film.Parent(1) < 0);
  EXPECT_EQ(film.Parent(2), -1);
  EXPECT_EQ(film.AbsStart(2), 3);
}

TEST(Film, TimesAndFrames) {
  // Checked for every millisecond up to 200 s against half-even rounding of ms / kFilmFrameMs.
  for (int64_t ms = 0; ms <= 200000; ++ms)
    ASSERT_EQ(FilmFrameOfMs(ms), RoundHalfEven(ms / kFilmFrameMs)) << ms;
  EXPECT_EQ(FilmMsOfFrame(30), 500);
  // 30 frames are 500 ms, so one frame is about 16.67 ms, given as 17.
  EXPECT_EQ(FilmMsOfFrame(1), 17);
  // The linear product wraps in 32 bits: (2^31 - 1) x 5 leaves 2147483643, divided by 10.
  EXPECT_EQ(FilmInterpolate(0, 0, INT32_MAX, 5, 11), 214748364);
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// A sound that records what the film asks of it.
struct FakeSound : FilmSound {
  // -1 marks a volume or balance never set; the sound starts stopped and lasts 2000 ms, and seeks
  // and starts count calls so a test can tell whether the film moved or restarted it.
  int32_t volume = -1, balance = -1, position = 0, length = 2000, seeks = 0, starts = 0;
  bool repeat = false, paused = false, stopped = true;
  void SetVolume(int32_t v) override { volume = v; }
  void SetBalance(int32_t v) override { balance = v; }
  void SetRepeat(bool on) override { repeat = on; }
  void SetPaused(bool on) override { paused = on; }
  bool Paused() const override { return paused; }
  bool Stopped() const override { return stopped; }
  int32_t PositionMs() const override { return position; }
  void SetPositionMs(int32_t ms) override {
    position = ms;
    ++seeks;
  }
  int32_t LengthMs() const override { return length; }
  void StartPlayback() override {
    paused = stopped = false;
    ++starts;
  }
};

struct SoundScene : test::PictureScene {
  FakeSound* sound = nullptr;
  std::string opened;
  SoundScene() {
    // The factory records the source asked for and keeps a raw pointer to the sound it hands over
    // in a unique_ptr, so the test reads its state while the film owns it.
    services.filmSounds = [this](const std::string& source) -> std::unique_ptr<FilmSound> {
      opened = source;
      auto s = std::make_unique<FakeSound>();
      sound = s.get();
      return s;
    };
  }
};

TEST(FilmSound, AShortSoundRepeatsAndOnlyAFarDriftMovesIt) {
  SoundScene scene;
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(TrackType::kSound);
  t.length = 180;  // 3 s
  t.source = "wind.wav";
  t.startVolume = 1000;
  t.endVolume = 500;
  FilmTrackRecord after = t;  // keeps the film running past the sound
  after.typeByte = static_cast<uint8_t>(TrackType::kBox);
  after.length = 400;
  TFilmManager film;
  film.Load(Film({t, after}), "se\\f.kcm");
  film.SetOwner(&scene, 0, "cine");
  // With film volume 800 and the track at 1000 on frame 0, the sound is expected at 800.
  film.SetVolume(800);
  film.PrepareFilm();
  ASSERT_NE(scene.sound, nullptr);
  EXPECT_EQ(scene.opened, "se\\wind.wav");
  EXPECT_TRUE(scene.sound->repeat) << "a 2 s sound on a 3 s track repeats";
  EXPECT_TRUE(scene.sound->paused) << "made paused before the first frame";

  film.ShowFrame(0);
  EXPECT_EQ(scene.sound->starts, 1);
  EXPECT_EQ(scene.sound->volume, 800);
  film.ShowFrame(60);  // 1000 ms into the track
  // A drift of 2999 ms past the 1016 ms that frame 61 calls for leaves the sound alone; at 3000 ms
  // one seek brings it back to 1016.
  scene.sound->position = 1000 + 2999;
  film.ShowFrame(61);
  EXPECT_EQ(scene.sound->seeks, 0);
  scene.sound->position = 1016 + 3000;
  film.ShowFrame(61);
  EXPECT_EQ(scene.sound->seeks, 1);
  EXPECT_EQ(scene.sound->position, 1016);
  // Stepping back pauses the sound; the frame then starts it again.
  film.ShowFrame(30);
  EXPECT_EQ(scene.sound->starts, 2);
  // Past the track the sound pauses.
  film.ShowFrame(200);
  EXPECT_TRUE(scene.sound->paused);
  // An inactive film pauses its sounds.
  film.ShowFrame(10);
  film.SetActive(false);
  EXPECT_TRUE(scene.sound->paused);
}

TEST(FilmSound, ALongSoundRepeatsOnlyWhenTheFilmLoopsIntoItsTrack) {
  for (const bool loops : {false, true}) {
    SoundScene scene;
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(TrackType::kSound);
    t.length = 120;
    t.source = "long.wav";
    FilmFile file = Film({t});
    // Loop start 30 falls inside the 120-frame track, so only then does the film come back into a
    // sound longer than its track.
    file.loopStart = loops ? 30 : 0;
    TFilmManager film;
    film.Load(file, "f.kcm");
    film.SetOwner(&scene, 0, "cine");
    // Replaced after SetOwner but before PrepareFilm, which is where the sound is made, so this
    // 5000 ms sound is the one the film gets.
    scene.services.filmSounds = [&scene](const std::string&) -> std::unique_ptr<FilmSound> {
      auto s = std::make_unique<FakeSound>();
      s->length = 5000;
      scene.sound = s.get();
      return s;
    };
    film.PrepareFilm();
    ASSERT_NE(scene.sound, nullptr);
    EXPECT_EQ(scene.sound->repeat, loops);
  }
}

}  // namespace
}  // namespace kova
