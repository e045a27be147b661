#include "common/ini.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kova {
namespace {

TEST(Ini, SectionsKeysAndValues) {
  const TIniFile ini(
      "; comment\r\n[Sound]\r\nDirectSound = 0\r\nDelayTime=300\r\n[other]\nDelayTime=9\n"
      "no equals sign\n[SOUND]\ndelaytime=111\n");
  EXPECT_EQ(ini.Read("sound", "DIRECTSOUND"), "0");
  EXPECT_EQ(ini.ReadInteger("Sound", "DelayTime", 500), 300);  // the first occurrence wins
  EXPECT_EQ(ini.ReadInteger("Other", "DelayTime", 500), 9);
  EXPECT_FALSE(ini.Read("Sound", "missing"));
  EXPECT_FALSE(ini.Read("Missing", "DelayTime"));
  EXPECT_FALSE(ini.ReadBool("Sound", "DirectSound", true));
  EXPECT_TRUE(ini.ReadBool("Sound", "missing", true));
}

TEST(Ini, Integers) {
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"$FF", 255},
      {"0x10", 16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 99},
      {"12abc", 99},
      {"", 99},
      {"-", 99},
      {"$", 99},
      {"1 2", 99},
  };
  for (const auto& c : cases) {
    const TIniFile ini(std::string("[s]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.ReadInteger("s", "k", 99), c.want) << c.text;
  }
}

TEST(IniText, SetKeepsEverythingElse) {
  const struct {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      // The value alone changes; spacing, case of the key and CR LF stay.
      {"; c\r\n[sound]\r\n  delaytime = 300 \r\nx=1\r\n", "Sound", "DelayTime", "200",
       "; c\r\n[sound]\r\n  delaytime = 200 \r\nx=1\r\n"},
      // The first occurrence is the one TIniFile reads.
      {"[Sound]\nA=1\n[Sound]\nDelayTime=1\nDelayTime=2\n", "Sound", "DelayTime", "5",
       "[Sound]\nA=1\n[Sound]\nDelayTime=5\nDelayTime=2\n"},
      // A missing key goes after the last entry of the section's first occurrence.
      {"[Sound]\nA=1\n\n; next\n[Other]\nB=2\n[Sound]\n", "Sound", "DelayTime", "5",
       "[Sound]\nA=1\nDelayTime=5\n\n; next\n[Other]\nB=2\n[Sound]\n"},
      {"[Sound]", "Sound", "K", "v", "[Sound]\r\nK=v\r\n"},
      // A missing section is appended, with the file's own line ending.
      {"[A]\nx=1", "B", "K", "v", "[A]\nx=1\n[B]\nK=v\n"},
      {"", "Sound", "K", "", "[Sound]\r\nK=\r\n"},
      // An unclosed header and a commented key are not the section or the key.
      {"[Sound\n;DelayTime=1\n", "Sound", "DelayTime", "2",
       "[Sound\n;DelayTime=1\n[Sound]\nDelayTime=2\n"},
      // The same value leaves the line as it was.
      {"[S]\nK =  1  \n", "s", "k", "1", "[S]\nK =  1  \n"},
      {"[S]\nK=\n", "S", "K", "on", "[S]\nK=on\n"},
  };
  for (const auto& c : cases) {
    TIniText t(c.before);
    t.Set(c.section, c.key, c.value);
    EXPECT_EQ(t.Text(), c.after) << c.before;
    EXPECT_EQ(TIniFile(t.Text()).Read(c.section, c.key), c.value) << c.before;
  }
}

TEST(IniText, RefusesWhatCannotReadBack) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"S", "K", "a\nb"}, {"S", "K", " padded"}, {"S]", "K", "v"},
               {"S", "K=", "v"},   {"S", ";K", "v"},      {"S", "", "v"}};
  for (const auto& c : cases) {
    TIniText t("[S]\nK=1\n");
    EXPECT_THROW(t.Set(c.section, c.key, c.value), Error) << c.section << "/" << c.key;
    EXPECT_EQ(t.Text(), "[S]\nK=1\n");
  }
}

}  // namespace
}  // namespace kova
