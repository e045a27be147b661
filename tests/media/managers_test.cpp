// The managers: dispatch by name, the ended latch, and the two pause marks (the window's focus
// and the title's sound switch).
#include <gtest/gtest.h>

#include "media/media_fakes.h"

namespace kova {
namespace {

TEST(MediaManagers, DispatchByLowerCasedExtension) {
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {
      {"bgm.OGG", "ogg"},   {"se\\click.wav", "ogg"}, {"voice.Wma", "wmp"}, {"a.asf", "wmp"},
      {"m.wmv", "wmp"},     {"song.MID", "midi"},     {"x.sgt", "midi"},    {"CD_3", "cdda"},
      {"track.mp3", "cdda"}, {"noext", ""},           {"dir.d\\noext", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MediaManagers::KindOf(c.name), c.kind) << c.name;
}

TEST(MediaManagers, OnlyFilesTheTitleHasPlay) {
  test::FakeMedia m;
  m.Put("bgm.ogg", 2000);
  m.Put("bad.ogg", 0);
  m.files.Put("broken.wav", Bytes{'b', 'a', 'd'});
  EXPECT_NE(m.managers.Add("BGM.ogg"), nullptr) << "names match in any case";
  EXPECT_EQ(m.managers.Add("missing.ogg"), nullptr);
  EXPECT_EQ(m.managers.Add("..\\..\\bgm.ogg"), nullptr);
  EXPECT_EQ(m.managers.Add("\\bgm.ogg"), nullptr);
  EXPECT_EQ(m.managers.Add("c:bgm.ogg"), nullptr);
  EXPECT_THROW(m.managers.Add("broken.wav"), MediaError);
  EXPECT_EQ(m.managers.LengthOf("bgm.ogg"), 2000);
  EXPECT_EQ(m.managers.LengthOf("missing.ogg"), 0);
}

TEST(MediaManagers, TheEndIsReportedOncePerEnd) {
  test::FakeMedia m;
  m.Put("se.wav", 100);
  TDMediaItem* item = m.managers.Add("se.wav");
  ASSERT_NE(item, nullptr);
  item->Play();
  m.library.AdvanceAll(150);
  EXPECT_TRUE(item->IsEnd());
  EXPECT_FALSE(item->IsEnd());
  item->SetPosition(-5);  // from 0, and the end is reported again
  EXPECT_EQ(item->GetPosition(), 0);
  item->Play();
  m.library.AdvanceAll(150);
  EXPECT_TRUE(item->IsEnd());
}

TEST(MediaManagers, FocusAndSoundSwitchKeepTheirOwnMarks) {
  test::FakeMedia m;
  m.Put("bgm.ogg", 60000);
  m.Put("voice.ogg", 60000);
  TDMediaItem* music = m.managers.Add("bgm.ogg");
  TDMediaItem* voice = m.managers.Add("voice.ogg");
  music->Play();
  voice->Play();
  voice->Pause();  // paused by the script: stays paused through everything below
  const auto state = [&] { return std::pair{music->IsPlaying(), voice->IsPlaying()}; };

  m.managers.Suspend();
  EXPECT_EQ(state(), (std::pair{false, false}));
  m.managers.Resume();
  EXPECT_EQ(state(), (std::pair{true, false}));

  // Switched off while away: coming back does not start the music; switching on does.
  m.managers.Suspend();
  m.managers.SetEnabled(false);
  m.managers.Resume();
  EXPECT_EQ(state(), (std::pair{false, false}));
  m.managers.SetEnabled(true);
  EXPECT_EQ(state(), (std::pair{true, false}));

  // Switched on while away: the music waits for the window.
  m.managers.SetEnabled(false);
  m.managers.Suspend();
  m.managers.SetEnabled(true);
  EXPECT_EQ(state(), (std::pair{false, false}));
  m.managers.Resume();
  EXPECT_EQ(state(), (std::pair{true, false}));

  // A play asked for while switched off starts when the switch is on again.
  m.managers.SetEnabled(false);
  m.Put("se.wav", 500);
  TDMediaItem* se = m.managers.Add("se.wav");
  se->Play();
  EXPECT_FALSE(se->IsPlaying());
  m.managers.SetEnabled(true);
  EXPECT_TRUE(se->IsPlaying());
  EXPECT_FALSE(voice->IsPlaying());
}

TEST(MediaManagers, DiscTracksPlayFromTheTitlesCdFolder) {
  test::FakeMedia m;
  m.Put("CD\\TRACK03.ogg", 185'400);
  m.Put("CD\\TRACK04.wav", 60'000);
  TDMediaItem* three = m.managers.Add("CD_3");
  TDMediaItem* four = m.managers.Add("CD_4");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->GetLength(), 185'000) << "whole seconds";
  three->SetPosition(2'700);  // kept for the start, in whole seconds
  three->Play();
  EXPECT_EQ(three->GetPosition(), 2'000);
  EXPECT_TRUE(three->IsPlaying());
  four->Play();  // one player: the third track stops
  EXPECT_FALSE(three->IsPlaying());
  EXPECT_TRUE(four->IsPlaying());
  three->SetVolume(-9000);
  EXPECT_EQ(three->GetVolume(), -5000) << "the floor of the line";
  // No such track, or no number: nothing plays, and the end comes once after Play.
  for (const char* name : {"CD_7", "CD_x"}) {
    TDMediaItem* none = m.managers.Add(name);
    ASSERT_NE(none, nullptr) << name;
    EXPECT_EQ(none->GetLength(), 0);
    EXPECT_FALSE(none->IsEnd());
    none->Play();
    EXPECT_TRUE(none->IsEnd());
    EXPECT_FALSE(none->IsEnd());
  }
}

}  // namespace
}  // namespace kova
