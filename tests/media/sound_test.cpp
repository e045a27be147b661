// The sound component over fake voices: volumes, fades, ends, the fade-out rename and the save
// record with its load rules.
#include <gtest/gtest.h>

#include "media/media_fakes.h"
#include "media/smf_writer.h"
#include "media/sound.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// Built as a base of SoundScene so that `types` exists before the scene member that takes it. It
// registers the scene controls first, then the media controls.
struct Types {
  ControlTypes types;
  Types() {
    RegisterSceneControls(types);
    RegisterMediaControls(types);
  }
};

// A scene whose sounds play through the fakes; Frame moves the game clock and the voices.
struct SoundScene : Types, test::FakeMedia {
  SceneServices services;
  TKovaBaseList scene{types, 320, 240};
  int32_t clock = 0;

  // The game clock lambda reads `clock` through `this`, so the time Frame adds is what the scene
  // reads as game time.
  SoundScene() {
    services.files = &files;
    services.media = &managers;
    services.scene = &scene;
    services.gameClock = [this] { return clock; };
    scene.SetServices(&services);
  }
  // Sets the name, source and extra properties before the created hook runs, so the hook sees all
  // of them. With `start` false, or through CreateByType as the load tests do, no hook runs.
  TKovaSound* New(const std::string& name, const std::string& source,
                  std::initializer_list<std::pair<int, PropValue>> props = {}, bool start = true) {
    auto* s = dynamic_cast<TKovaSound*>(scene.CreateByType(LT_SOUND));
    s->SetName(name);
    s->SetProp(PR_SOURCE, PropValue::Str(source));
    for (const auto& [code, v] : props)
      s->SetProp(code, v);
    if (start) scene.Types().Find(LT_SOUND)->created(*s);
    return s;
  }
  // Moves the clock, then every fake voice and the MIDI host, then updates the scene with the same
  // delta, so the update sees voices that have already advanced. Frame(0) updates without moving
  // time.
  void Frame(int32_t ms = 16) {
    clock += ms;
    library.AdvanceAll(ms);
    midi.Advance(ms);
    scene.SetFrameDelta(ms);
    scene.Update();
  }
  // Null when the library has handed out fewer than i + 1 voices.
  test::FakeVoice* Voice(size_t i = 0) { return i < library.voices.size() ? library.voices[i] : nullptr; }
};

// Non-MIDI volumes 1..1000 map linearly onto -5000..0, so (500 - 1000) * 5 = -2500. MIDI volumes
// map onto -10000..0, so 500 gives -5000. 0 and below give -10000, and values above 1000 act as
// 1000.
TEST(Sound, VolumeMapping) {
  const struct {
    int32_t volume, other, midi;
  } cases[] = {{1000, 0, 0},         {500, -2500, -5000}, {1, -4995, -9990},
               {0, -10000, -10000},  {-5, -10000, -10000}, {2000, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(MappedVolume(c.volume, false), c.other) << c.volume;
    EXPECT_EQ(MappedVolume(c.volume, true), c.midi) << c.volume;
  }
}

TEST(Sound, PlaysAtOnceWithoutADelay) {
  SoundScene s;
  s.Put("bgm.ogg", 5000);
  TKovaSound* snd = s.New("bgm", "bgm.ogg", {{PR_VOLUME, PropValue::Int(500)}});
  ASSERT_NE(s.Voice(), nullptr);
  EXPECT_EQ(snd->PlayState(), TKovaObject::kPlayNow);
  EXPECT_TRUE(s.Voice()->IsPlaying());
  // 500 maps to -2500, and with no delay the voice is already playing when New returns.
  EXPECT_EQ(s.Voice()->Volume(), -2500);
  EXPECT_TRUE(snd->GetProp(PR_PLAYING).b);
  EXPECT_EQ(snd->GetProp(PR_COUNT).i, 5000);
}

TEST(Sound, FadeInMovesThroughTheUpperHalfOfTheRange) {
  SoundScene s;
  s.Put("bgm.ogg", 60000);
  s.New("bgm", "bgm.ogg", {{PR_DELAY, PropValue::Int(1000)}});
  s.Frame(0);  // the fade's first step: silent, playing
  test::FakeVoice* v = s.Voice();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsPlaying());
  EXPECT_EQ(v->Volume(), kSilentVolume);
  std::vector<int32_t> seen;
  for (int32_t e : {250, 250, 499, 1}) {  // elapsed 250, 500, 999, 1000
    s.Frame(e);
    seen.push_back(v->Volume());
  }
  // After the silent first step the volume runs -5000 + 5 * elapsed: 250 ms gives -3750, 999 ms
  // gives -5 and 1000 ms gives 0.
  EXPECT_EQ(seen, (std::vector<int32_t>{-3750, -2500, -5, 0}));
}

TEST(Sound, FadeOutFreesTheNameAtOnceAndEndsTheSound) {
  SoundScene s;
  s.Put("bgm.ogg", 60000);
  TKovaSound* snd = s.New("bgm", "bgm.ogg");
  const uint32_t id = snd->Id();
  snd->SetProp(PR_DELAY, PropValue::Int(100));
  // The fade-out renames the sound at once, so a new sound can take "bgm" while the old one still
  // fades over the 100 ms delay.
  snd->SetPlayState(TKovaObject::kPlayFadeOut);
  EXPECT_EQ(snd->GetName(), "\x01SCRAP_bgm");
  EXPECT_EQ(s.scene.FindObjectByName("bgm"), nullptr);
  TKovaSound* again = s.New("bgm", "bgm.ogg");  // a new sound under the old name
  EXPECT_EQ(again->GetName(), "bgm");
  // Eight 16 ms frames (128 ms) outlast the fade, after which the old sound is unregistered.
  for (int i = 0; i < 8; ++i)
    s.Frame();
  EXPECT_FALSE(s.scene.IsRegistered(id));
  EXPECT_TRUE(s.scene.IsRegistered(again->Id()));
  EXPECT_EQ(s.library.voices.size(), 1u) << "the faded item went back to its manager";
}

TEST(Sound, EndsByAutoScrapOrHandler) {
  SoundScene s;
  s.Put("se.wav", 100);
  TKovaSound* gone = s.New("unknown", "nothing.wav", {{PR_AUTOSCRAP, PropValue::Bool(true)}});
  EXPECT_TRUE(gone->IsScrapped()) << "a file the title lacks scraps an AutoScrap sound";
  TKovaSound* scrap = s.New("a", "se.wav", {{PR_AUTOSCRAP, PropValue::Bool(true)}});
  TKovaSound* told = s.New("b", "se.wav", {{PR_ONPLAYEND, PropValue::Str("end.ksb")}});
  TKovaSound* loop = s.New("c", "se.wav", {{PR_REPEAT, PropValue::Bool(true)}});
  const uint32_t scrapId = scrap->Id();
  // Eight 16 ms frames outlast the 100 ms sample. Only the OnPlayEnd sound queues an event, and
  // the repeating one keeps playing.
  for (int i = 0; i < 8; ++i)
    s.Frame();
  EXPECT_FALSE(s.scene.IsRegistered(scrapId));
  EXPECT_TRUE(told->Ended());
  ASSERT_EQ(s.scene.Events().Size(), 1u);
  EXPECT_EQ(s.scene.Events().Items().front().sender, told->Id());
  EXPECT_FALSE(loop->Ended());
  EXPECT_TRUE(loop->GetProp(PR_PLAYING).b);
}

Bytes Save(const TKovaObject& o) {
  ByteWriter w;
  o.SaveToStream(w);
  return w.Take();
}

TEST(Sound, SavedPlayStateAndLoadRules) {
  SoundScene s;
  s.Put("short.wav", 2000);
  s.Put("long.ogg", 5000);
  s.Put("bgm.ogg", 60000);
  TKovaSound* shortOne = s.New("s", "short.wav");
  TKovaSound* longOne = s.New("l", "long.ogg");
  TKovaSound* music = s.New("m", "bgm.ogg",
                            {{PR_VOLUME, PropValue::Int(800)}, {PR_MUTEONLOAD, PropValue::Bool(true)},
                             {PR_REPEAT, PropValue::Bool(true)}});
  s.Frame(500);
  // Relies on the play-state byte sitting seven bytes from the end of the record when OnPlayEnd is
  // empty.
  const auto stateByte = [](const Bytes& b) { return b[b.size() - 7]; };  // before OnPlayEnd ""
  // Both sounds are 500 ms in, yet the 2000 ms one-shot saves as stopped and the 5000 ms one saves
  // as playing.
  EXPECT_EQ(stateByte(Save(*shortOne)), TKovaObject::kPlayStopped) << "a short one-shot";
  EXPECT_EQ(stateByte(Save(*longOne)), TKovaObject::kPlayNow);
  // Save, load, save: the same bytes; the muted music comes back silent at its place.
  const Bytes saved = Save(*music);
  SoundScene t;
  t.Put("bgm.ogg", 60000);
  auto* back = dynamic_cast<TKovaSound*>(t.scene.CreateByType(LT_SOUND));
  ByteReader r(std::span<const uint8_t>(saved), "save.dat");
  // MuteOnLoad brings the saved volume of 800 back as 0, with the voice silent at its saved 500
  // ms. The reader must stop exactly at the end of the record.
  back->LoadFromStream(r, 134, 0);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back->GetProp(PR_VOLUME).i, 0);
  ASSERT_NE(t.Voice(), nullptr);
  EXPECT_TRUE(t.Voice()->IsPlaying());
  EXPECT_EQ(t.Voice()->PositionMs(), 500);
  EXPECT_EQ(t.Voice()->Volume(), kSilentVolume);
  // Without MuteOnLoad a sound saves, loads and saves to the same bytes.
  const Bytes once = Save(*longOne);
  SoundScene w;
  w.Put("long.ogg", 5000);
  auto* again = dynamic_cast<TKovaSound*>(w.scene.CreateByType(LT_SOUND));
  ByteReader r3(std::span<const uint8_t>(once), "save.dat");
  again->LoadFromStream(r3, 134, 0);
  EXPECT_EQ(Save(*again), once);
  // Rewind on load starts from the beginning.
  music->SetProp(PR_REWINDONLOAD, PropValue::Bool(true));
  const Bytes rewound = Save(*music);
  SoundScene u;
  u.Put("bgm.ogg", 60000);
  auto* fromStart = dynamic_cast<TKovaSound*>(u.scene.CreateByType(LT_SOUND));
  ByteReader r2(std::span<const uint8_t>(rewound), "save.dat");
  fromStart->LoadFromStream(r2, 134, 0);
  ASSERT_NE(u.Voice(), nullptr);
  // RewindOnLoad, set before saving, makes the loaded voice start at 0 instead of 500 ms.
  EXPECT_EQ(u.Voice()->PositionMs(), 0);
  // Cut short: a format error, never half a sound.
  for (size_t cut = 0; cut < saved.size(); cut += 3) {
    SoundScene v;
    auto* broken = v.scene.CreateByType(LT_SOUND);
    ByteReader c(std::span<const uint8_t>(saved).first(cut), "save.dat");
    // Every third prefix, from empty up to short of the whole record, must throw FormatError in a
    // fresh scene that has no files.
    EXPECT_THROW(broken->LoadFromStream(c, 134, 0), FormatError) << cut;
  }
}

// The values of channel 0's volume controller sent so far.
std::vector<int> VolumesSent(test::FakeMidiHost& midi) {
  std::vector<int> out;
  // Keeps the hex value after the four-character prefix of each matching message.
  for (const std::string& hex : midi.Take())
    if (hex.starts_with("b007")) out.push_back(std::stoi(hex.substr(4), nullptr, 16));
  return out;
}

TEST(Sound, MidiSoundsFadeOverTheWholeRangeEndAndResumeAfterALoad) {
  SoundScene s;
  s.files.Put("song.mid", test::NoteEverySecond(3, 10));
  s.files.Put("short.mid", test::NoteEverySecond(3, 1));
  TKovaSound* music = s.New("m", "song.mid", {{PR_DELAY, PropValue::Int(1000)}});
  // Seventy 16 ms frames (1120 ms) cover the whole 1000 ms fade.
  for (int i = 0; i < 70; ++i)
    s.Frame();
  // From -10000 (0 %) to the target 0 (100 %): the controller goes from 0 to 127, never down.
  const std::vector<int> fade = VolumesSent(s.midi);
  ASSERT_GE(fade.size(), 3u);
  EXPECT_EQ(fade.front(), 0);
  EXPECT_EQ(fade.back(), 127);
  EXPECT_TRUE(std::is_sorted(fade.begin(), fade.end()));
  EXPECT_GT(fade.size(), 10u) << "in steps, not at once";

  // Saved at 1.5 s after the fade, loaded: the music goes on from there.
  for (int i = 0; i < 30; ++i)
    s.Frame();
  const int32_t at = music->GetProp(PR_INDEX).i;
  // Thirty more frames add 480 ms, so the index lands near 1600, within 20.
  EXPECT_NEAR(at, 1600, 20);
  const Bytes saved = Save(*music);
  SoundScene t;
  t.files.Put("song.mid", test::NoteEverySecond(3, 10));
  auto* back = dynamic_cast<TKovaSound*>(t.scene.CreateByType(LT_SOUND));
  ByteReader r(std::span<const uint8_t>(saved), "save.dat");
  back->LoadFromStream(r, 134, 0);
  t.Frame();  // it was saved fading in: the fade starts it again
  EXPECT_TRUE(back->GetProp(PR_PLAYING).b);
  EXPECT_NEAR(back->GetProp(PR_INDEX).i, at, 20);
  const std::vector<std::string> resumed = t.midi.Take();
  // Matched by exact message text: the program change must be sent again and the note must not.
  EXPECT_NE(std::find(resumed.begin(), resumed.end(), "c003"), resumed.end()) << "program chased";
  EXPECT_EQ(std::find(resumed.begin(), resumed.end(), "903c40"), resumed.end()) << "no note chased";

  // A short one ends and scraps itself.
  TKovaSound* once = s.New("once", "short.mid", {{PR_AUTOSCRAP, PropValue::Bool(true)}});
  const uint32_t id = once->Id();
  // 140 frames give 2240 ms for the short file to end and be scrapped.
  for (int i = 0; i < 140; ++i)
    s.Frame();
  EXPECT_FALSE(s.scene.IsRegistered(id));
}

}  // namespace
}  // namespace kova
