/*
 * Tests the machine settings kept in game.ini and the configuration dialog built on them.
 * LoadGameSettings reads the file into GameSettings, replacing bad or out-of-range values with
 * defaults or clamped values. FindSetting, SetSettingText and SettingText handle one setting as
 * text and refuse bad input. SaveGameSettings writes only the keys it is given and keeps every
 * other line, leaving the old file intact if the write fails. ConfigDialog starts from a
 * GameSettings, changes it through Handle with key and mouse events, and reports its choice
 * through Result and OwnedKeys; Draw paints it into a TDIBX whose pixels the last test checks.
 */
#include "app/settings.h"

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "app/config_dialog.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "testutil/temp_dir.h"
#include "text/font_pixels.h"

namespace kova {
namespace {

// Raw bytes, so CRLF line ends survive for exact comparison.
std::string ReadText(const std::filesystem::path& p) {
  const Bytes b = test::ReadFileBytes(p);
  return std::string(b.begin(), b.end());
}

// The delay is clamped to 100..500 and rounded down to a multiple of 100. For example, 250 gives
// 200 and -250 gives 100. Text that is not a number keeps the default of 500.
TEST(GameSettings, ReadFromGameIni) {
  test::TempDir dir;
  const struct {
    const char* text;
    bool directSound;
    int32_t delay;
    bool integer;
  } cases[] = {
      {"", true, 500, false},
      {"[Sound]\nDirectSound=0\nDelayTime=250\n", false, 200, false},
      {"[Sound]\nDirectSound=1\n", true, 500, false},
      {"[Sound]\nDelayTime=0\n", true, 100, false},      // at least 100
      {"[Sound]\nDelayTime=99999\n", true, 500, false},  // at most 500
      {"[Sound]\nDelayTime=999\n", true, 500, false},
      {"[Sound]\nDelayTime=-250\n", true, 100, false},
      {"[Sound]\nDelayTime=-50\n", true, 100, false},
      {"[Sound]\nDelayTime=100\n", true, 100, false},
      {"[Sound]\nDelayTime=500\n", true, 500, false},
      {"[Sound]\nDelayTime=abc\n", true, 500, false},  // not a number: the default
      {"[Display]\nIntegerScaling=1\n", true, 500, true},
  };
  for (const auto& c : cases) {
    dir.Write("game.ini", c.text);
    const GameSettings s = LoadGameSettings(dir / "game.ini");
    EXPECT_EQ(s.useDirectSound, c.directSound) << c.text;
    EXPECT_EQ(s.delayTime, c.delay) << c.text;
    EXPECT_EQ(s.integerScaling, c.integer) << c.text;
  }
  // A missing file yields the defaults and does not raise an error.
  const GameSettings missing = LoadGameSettings(dir / "nothing.ini");
  EXPECT_TRUE(missing.useDirectSound);
  EXPECT_EQ(missing.delayTime, 500);
  EXPECT_EQ(missing.scale, 0) << "auto";
  EXPECT_EQ(missing.filter, ScaleFilter::kAuto);
  EXPECT_TRUE(missing.gamepad);
  EXPECT_FALSE(missing.speak);
  EXPECT_FALSE(missing.speakRuby);
  dir.Write("game.ini",
            "[Display]\nScale=2\nFilter=linear\n[Input]\nGamepad=0\n[Access]\nSpeak=1\n"
            "SpeakRuby=1\n");
  const GameSettings set = LoadGameSettings(dir / "game.ini");
  EXPECT_EQ(set.scale, 2);
  EXPECT_EQ(set.filter, ScaleFilter::kLinear);
  EXPECT_FALSE(set.gamepad);
  EXPECT_TRUE(set.speak);
  EXPECT_TRUE(set.speakRuby);
  // A value the player cannot use keeps the default.
  dir.Write("game.ini", "[Display]\nScale=99\nFilter=blurry\n");
  EXPECT_EQ(LoadGameSettings(dir / "game.ini").scale, 0);
  EXPECT_EQ(LoadGameSettings(dir / "game.ini").filter, ScaleFilter::kAuto);
  // Section names match in any case and spaces around '=' are trimmed. A value with inner spaces
  // is kept whole.
  dir.Write("game.ini", "[sound]\nsoundfont = /usr/share/sounds/sf2/Font Name.sf2\n");
  EXPECT_EQ(LoadGameSettings(dir / "game.ini").soundFont, "/usr/share/sounds/sf2/Font Name.sf2");
  // Where earlier builds kept it, unless [Sound] has one.
  dir.Write("game.ini", "[midi]\nsoundfont = /old.sf2\n");
  EXPECT_EQ(LoadGameSettings(dir / "game.ini").soundFont, "/old.sf2");
  dir.Write("game.ini", "[MIDI]\nSoundFont=/old.sf2\n[Sound]\nSoundFont=/new.sf2\n");
  EXPECT_EQ(LoadGameSettings(dir / "game.ini").soundFont, "/new.sf2");
}

// Keys are "Section.Key" in any case. SetSettingText throws Error on refused text, otherwise
// SettingText gives the stored form. A DelayTime of "abc" is refused here, while in the file it
// fell back to the default. Scale takes "auto" or 1..16, and names are lower-cased.
TEST(GameSettings, ValuesGivenAsText) {
  const struct {
    const char* key;
    const char* text;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"Sound.DelayTime", "250", "200"},          {"sound.delaytime", "0", "100"},
      {"Sound.DelayTime", "999", "500"},          {"Sound.DelayTime", "-50", "100"},
      {"Sound.DelayTime", "abc", nullptr},        {"Sound.DirectSound", "0", "0"},
      {"Sound.DirectSound", "2", nullptr},        {"Display.IntegerScaling", "1", "1"},
      {"Display.IntegerScaling", "yes", nullptr}, {"Sound.SoundFont", "/a b/c.sf2", "/a b/c.sf2"},
      {"MIDI.SoundFont", "/d.sf2", "/d.sf2"},  // where earlier builds kept it
      {"Display.Scale", "auto", "auto"},          {"display.scale", "AUTO", "auto"},
      {"Display.Scale", "3", "3"},                {"Display.Scale", "16", "16"},
      {"Display.Scale", "0", nullptr},            {"Display.Scale", "17", nullptr},
      {"Display.Scale", "2x", nullptr},           {"Display.Filter", "linear", "linear"},
      {"Display.Filter", "Nearest", "nearest"},   {"Display.Filter", "auto", "auto"},
      {"Display.Filter", "smooth", nullptr},      {"Input.Gamepad", "0", "0"},
      {"Access.Speak", "1", "1"},                 {"Access.SpeakRuby", "1", "1"},
      {"Access.Speak", "on", nullptr},
  };
  for (const auto& c : cases) {
    const auto key = FindSetting(c.key);
    ASSERT_TRUE(key) << c.key;
    GameSettings s;
    if (!c.stored) {
      EXPECT_THROW(SetSettingText(s, *key, c.text), Error) << c.key << "=" << c.text;
      continue;
    }
    SetSettingText(s, *key, c.text);
    EXPECT_EQ(SettingText(s, *key), c.stored) << c.key << "=" << c.text;
  }
  // A key that is unknown, or given without its section, is not found.
  EXPECT_FALSE(FindSetting("Sound.Volume"));
  EXPECT_FALSE(FindSetting("DelayTime"));
}

// Keys already present are rewritten in place with their spacing, as "DirectSound = 0" shows. A
// missing key is appended at the end of its section, before the blank line. A missing section goes
// at the end of the file. DelayTime under [Other] stays as it is, and line ends stay CRLF.
TEST(GameSettings, SaveKeepsEveryOtherLine) {
  test::TempDir dir;
  const std::string before =
      "; machine settings\r\n[Sound]\r\nDirectSound = 1\r\nExtra=keep me\r\n\r\n"
      "[Other]\r\nDelayTime=9\r\n";
  const auto file = dir.Write("game.ini", before);
  GameSettings s = LoadGameSettings(file);
  s.useDirectSound = false;
  s.delayTime = 300;
  s.integerScaling = true;
  s.soundFont = "/sf/x.sf2";
  const SettingKey keys[] = {SettingKey::kDirectSound, SettingKey::kDelayTime,
                             SettingKey::kIntegerScaling};
  SaveGameSettings(file, s, keys);
  EXPECT_EQ(ReadText(file),
            "; machine settings\r\n[Sound]\r\nDirectSound = 0\r\nExtra=keep me\r\nDelayTime=300\r\n"
            "\r\n[Other]\r\nDelayTime=9\r\n[Display]\r\nIntegerScaling=1\r\n");
  const GameSettings back = LoadGameSettings(file);
  EXPECT_FALSE(back.useDirectSound);
  EXPECT_EQ(back.delayTime, 300);
  EXPECT_TRUE(back.integerScaling);
  // The soundFont set above is not in `keys`, so it is never written and reads back empty.
  EXPECT_EQ(back.soundFont, "");  // not among the keys written

  // A new file in a folder not yet there (the per-user folder).
  const auto fresh = dir / "user/kova/key/game.ini";
  // Missing folders are created. A new file gets CRLF line ends and no spaces around '='.
  SaveGameSettings(fresh, s, keys);
  EXPECT_EQ(ReadText(fresh),
            "[Sound]\r\nDirectSound=0\r\nDelayTime=300\r\n[Display]\r\n"
            "IntegerScaling=1\r\n");
}

// A write cut short by the file-size limit (which binds root too) fails like a full disk.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is lowered, so an oversize write fails with an error
  // instead of killing the process. The destructor puts back both the limit and the handler.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(GameSettings, FailedWriteKeepsTheOldFile) {
  test::TempDir dir;
  const std::string before = "[Sound]\nDelayTime=300\n";
  const auto file = dir.Write("game.ini", before);
  GameSettings s;
  s.soundFont = std::string(200, 'x');
  const SettingKey keys[] = {SettingKey::kSoundFont};
  try {
    // The limit leaves room for only 8 bytes beyond the old file, well short of the 200-character
    // path. The limit object dies as the exception leaves the try block, so the checks after the
    // catch run with the old limit restored.
    FileSizeLimit limit(before.size() + 8);
    SaveGameSettings(file, s, keys);
    ADD_FAILURE() << "a write past the size limit succeeded";
  } catch (const Error& e) {
    // The error names the file it failed to write.
    EXPECT_NE(std::string(e.what()).find("game.ini"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadText(file), before);
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

// An existing file is found whatever case its name has. When there is none, the lower-case name in
// the given folder is returned.
TEST(GameSettings, SettingsFileMatchesAnyCase) {
  test::TempDir dir;
  dir.Write("title/GAME.INI", "[Sound]\nDelayTime=200\n");
  EXPECT_EQ(SettingsFileOf({dir / "title"}, {}), dir / "title/GAME.INI");
  EXPECT_EQ(SettingsFileOf({dir / "other"}, {}), dir / "other/game.ini");
}

InputEvent KeyDown(int32_t vk) {
  InputEvent e;
  e.kind = InputEvent::kKeyDown;
  e.vk = vk;
  return e;
}

InputEvent KeyUp(int32_t vk) {
  InputEvent e = KeyDown(vk);
  e.kind = InputEvent::kKeyUp;
  return e;
}

InputEvent Mouse(InputEvent::Kind kind, int32_t x, int32_t y) {
  InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = 1;
  return e;
}

// Down and up at the same point; only the outcome of the release is returned.
ConfigDialog::Outcome Click(ConfigDialog& d, int32_t x, int32_t y) {
  d.Handle(Mouse(InputEvent::kButtonDown, x, y));
  return d.Handle(Mouse(InputEvent::kButtonUp, x, y));
}

// Integer midpoint of the control's bounds.
Point CentreOf(ConfigDialog::Control c) {
  const Rect r = ConfigDialog::Bounds(c);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Track positions 1..5 stand for 100..500 ms. The delay is clamped and rounded down first, so 250
// gives position 2 with "200ms" and 999 gives 5.
TEST(ConfigDialog, CreationFollowsTheSettings) {
  const struct {
    int32_t delay;
    int32_t position;
    const char* label;
  } cases[] = {{250, 2, "200ms"}, {0, 1, "100ms"}, {999, 5, "500ms"}, {500, 5, "500ms"}};
  for (const auto& c : cases) {
    GameSettings s;
    s.delayTime = c.delay;
    const ConfigDialog d(s);
    EXPECT_EQ(d.Position(), c.position) << c.delay;
    EXPECT_EQ(d.DelayLabel(), c.label) << c.delay;
  }
  // Through the file, as the dialog opens it.
  test::TempDir dir;
  const ConfigDialog d(LoadGameSettings(dir.Write("game.ini", "[Sound]\nDelayTime=250\n")));
  EXPECT_EQ(d.Position(), 2);
  EXPECT_EQ(d.DelayLabel(), "200ms");
}

// Default settings have DirectSound on, so the delay track starts disabled.
TEST(ConfigDialog, DelayControlsOnlyForWaveOut) {
  ConfigDialog d{GameSettings()};
  EXPECT_TRUE(d.DirectSound());
  EXPECT_FALSE(d.DelayEnabled());
  // Clicking the box clears it and enables the delay; ticking again greys it out.
  const Point box = CentreOf(ConfigDialog::kCheckSound);
  Click(d, box.x, box.y);
  EXPECT_FALSE(d.DirectSound());
  EXPECT_TRUE(d.DelayEnabled());
  Click(d, box.x, box.y);
  EXPECT_TRUE(d.DirectSound());
  EXPECT_FALSE(d.DelayEnabled());
  // A disabled track bar ignores the mouse and Tab passes it by.
  Click(d, ConfigDialog::TickX(1), CentreOf(ConfigDialog::kTrack).y);
  EXPECT_EQ(d.Position(), 5);
  d.Handle(KeyDown(0x09));
  EXPECT_EQ(d.Focus(), ConfigDialog::kCheckScaling);
}

// The position starts at 3 for 300 ms. The key table then traces 4, 5, stays 5 at the end, back to
// 4, jumps to 1, stays 1 at the start, and jumps to 5.
TEST(ConfigDialog, KeyboardAndMouse) {
  GameSettings s;
  s.useDirectSound = false;
  s.delayTime = 300;
  ConfigDialog d(s);
  // Alt+D focuses the track bar; arrows, Home and End move it.
  d.Handle(KeyDown(0x12));
  d.Handle(KeyDown('D'));
  d.Handle(KeyUp(0x12));
  EXPECT_EQ(d.Focus(), ConfigDialog::kTrack);
  const struct {
    int32_t vk;
    int32_t position;
  } keys[] = {{0x27, 4}, {0x27, 5}, {0x27, 5}, {0x25, 4}, {0x24, 1}, {0x26, 1}, {0x23, 5}};
  for (const auto& k : keys) {
    d.Handle(KeyDown(k.vk));
    EXPECT_EQ(d.Position(), k.position) << k.vk;
  }
  // Clicking and dragging picks the nearest tick.
  const int32_t y = CentreOf(ConfigDialog::kTrack).y;
  // Points 3 pixels off ticks 2 and 4 snap to those ticks. A point far past the right end clamps
  // to 5.
  d.Handle(Mouse(InputEvent::kButtonDown, ConfigDialog::TickX(2) + 3, y));
  EXPECT_EQ(d.Position(), 2);
  d.Handle(Mouse(InputEvent::kMove, ConfigDialog::TickX(4) - 3, y));
  EXPECT_EQ(d.Position(), 4);
  d.Handle(Mouse(InputEvent::kMove, 1000, y));
  EXPECT_EQ(d.Position(), 5);
  d.Handle(Mouse(InputEvent::kButtonUp, 1000, y));
  d.Handle(Mouse(InputEvent::kMove, ConfigDialog::TickX(1), y));
  EXPECT_EQ(d.Position(), 5);  // released: moving no longer drags
  // Alt+S ticks the box; Tab and Space reach the scaling box.
  d.Handle(KeyDown(0x12));
  d.Handle(KeyDown('S'));
  d.Handle(KeyUp(0x12));
  EXPECT_TRUE(d.DirectSound());
  d.Handle(KeyDown(0x09));
  EXPECT_EQ(d.Focus(), ConfigDialog::kCheckScaling);
  d.Handle(KeyDown(0x20));
  EXPECT_TRUE(d.IntegerScaling());
  // Shift+Tab goes back past the disabled track bar.
  d.Handle(KeyDown(0x10));
  d.Handle(KeyDown(0x09));
  d.Handle(KeyUp(0x10));
  EXPECT_EQ(d.Focus(), ConfigDialog::kCheckSound);
  // A press that leaves the button before release does nothing.
  const Point ok = CentreOf(ConfigDialog::kOk), cancel = CentreOf(ConfigDialog::kCancel);
  // Only a release over the same button ends the dialog; otherwise it stays kOpen.
  d.Handle(Mouse(InputEvent::kButtonDown, ok.x, ok.y));
  EXPECT_EQ(d.Handle(Mouse(InputEvent::kButtonUp, 5, 5)), ConfigDialog::Outcome::kOpen);
  EXPECT_EQ(Click(d, ok.x, ok.y), ConfigDialog::Outcome::kOk);
  EXPECT_EQ(Click(d, cancel.x, cancel.y), ConfigDialog::Outcome::kCancel);
  const struct {
    int32_t vk;
    ConfigDialog::Outcome outcome;
  } ends[] = {{0x0D, ConfigDialog::Outcome::kCancel},  // Return on the focused Cancel
              {0x1B, ConfigDialog::Outcome::kCancel}};
  for (const auto& e : ends)
    EXPECT_EQ(d.Handle(KeyDown(e.vk)), e.outcome) << e.vk;
  // In a fresh dialog Return gives kOk, and closing the window gives kCancel.
  ConfigDialog fresh{GameSettings()};
  EXPECT_EQ(fresh.Handle(KeyDown(0x0D)), ConfigDialog::Outcome::kOk);
  InputEvent close;
  close.kind = InputEvent::kClose;
  EXPECT_EQ(fresh.Handle(close), ConfigDialog::Outcome::kCancel);
}

// Result merges the dialog's choices into the loaded settings, and only the owned keys are
// written. The [MIDI] line and the comment survive. DelayTime comes back as 200 because 250 sits
// on position 2. IntegerScaling is appended in a new [Display] section.
TEST(ConfigDialog, OkWritesOnlyItsKeys) {
  test::TempDir dir;
  const std::string before =
      "[MIDI]\nSoundFont=/keep/this.sf2\n[Sound]\nDirectSound=1\nDelayTime=250\n; note\n";
  const auto file = dir.Write("game.ini", before);
  const GameSettings loaded = LoadGameSettings(file);
  ConfigDialog d(loaded);
  d.Handle(KeyDown(0x20));  // clears DirectSound (the box has the focus)
  SaveGameSettings(file, d.Result(loaded), ConfigDialog::OwnedKeys());
  EXPECT_EQ(ReadText(file),
            "[MIDI]\nSoundFont=/keep/this.sf2\n[Sound]\nDirectSound=0\nDelayTime=200\n; note\n"
            "[Display]\nIntegerScaling=0\n");
}

// Share of pixels in a rectangle that differ from the face colour, and whether any is black.
struct Ink {
  // Pixels in the rectangle that differ from the face colour.
  int32_t count = 0;
  bool black = false;
  // Starts at white, so any ink found compares darker.
  uint32_t darkest = 0xFFFFFF;
};

Ink InkIn(const TDIBX& p, const Rect& r) {
  Ink ink;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const uint32_t c = p.GetPixel(x, y) & 0xFFFFFF;
      if (c == ConfigDialog::kFace) continue;
      ++ink.count;
      ink.black |= c == 0;
      // Darkness is the sum of the three channels. On a tie the first pixel found is kept.
      if ((c & 0xFF) + ((c >> 8) & 0xFF) + (c >> 16) <
          (ink.darkest & 0xFF) + ((ink.darkest >> 8) & 0xFF) + (ink.darkest >> 16))
        ink.darkest = c;
    }
  return ink;
}

// Draw resizes the 1x1 target to the dialog's full size.
TEST(ConfigDialog, Draws) {
  TFontPixelManager glyphs;
  GameSettings s;
  ConfigDialog on(s);
  s.useDirectSound = false;
  ConfigDialog off(s);
  TDIBX a(1, 1), b(1, 1);
  on.Draw(a, glyphs);
  off.Draw(b, glyphs);
  ASSERT_EQ(a.Width(), ConfigDialog::kWidth);
  ASSERT_EQ(a.Height(), ConfigDialog::kHeight);
  EXPECT_EQ(a.GetPixel(4, 4) & 0xFFFFFF, ConfigDialog::kFace);
  // The delay caption: grey when disabled (box ticked), black when enabled.
  const Rect label{28, 56, 170, 70};
  const Ink greyed = InkIn(a, label), plain = InkIn(b, label);
  ASSERT_GT(greyed.count, 20);
  ASSERT_GT(plain.count, 20);
  EXPECT_FALSE(greyed.black);
  EXPECT_EQ(greyed.darkest, 0x808080u);
  EXPECT_TRUE(plain.black);
  // The tick inside the box: black only when checked.
  const Rect r = ConfigDialog::Bounds(ConfigDialog::kCheckSound);
  // The box is 13 pixels square, centred vertically in the control. `inside` is its 9x9 interior,
  // inside a 2-pixel border.
  const int32_t top = r.top + (r.Height() - 13) / 2;
  const Rect inside{r.left + 2, top + 2, r.left + 11, top + 11};
  EXPECT_TRUE(InkIn(a, inside).black);
  EXPECT_FALSE(InkIn(b, inside).black);
  // OK has the default button's black frame; its caption is drawn inside.
  const Rect ok = ConfigDialog::Bounds(ConfigDialog::kOk);
  // The top-left corner of OK is black and its caption is dark: blue channel below 0x60.
  EXPECT_EQ(a.GetPixel(ok.left, ok.top) & 0xFFFFFF, 0u);
  const Ink caption = InkIn(a, {ok.left + 4, ok.top + 4, ok.right - 4, ok.bottom - 4});
  EXPECT_GT(caption.count, 10);
  EXPECT_LT(caption.darkest & 0xFF, 0x60u);
  // A long SoundFont path is cut to fit, not drawn over the frame.
  s.soundFont = "/a/very/long/path/that/does/not/fit/into/the/dialog/at/all/FontName.sf2";
  ConfigDialog path(s);
  TDIBX c(1, 1);
  path.Draw(c, glyphs);
  // Nothing is drawn in x 250..258, while the part of the path before x 249 is inked, so the text
  // stops short of that strip.
  EXPECT_EQ(InkIn(c, {250, 150, 259, 180}).count, 0);
  EXPECT_GT(InkIn(c, {150, 150, 249, 180}).count, 20);
}

}  // namespace
}  // namespace kova
