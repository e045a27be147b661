// Text fields in a headless title typed into by scripted input: committed text, the input
// method's pre-edit, Backspace over a double-byte character, Return in the edit and the memo,
// OnNotify for every key down, and a click moving the keyboard to the memo.
#include <gtest/gtest.h>

#include "app/play_title.h"

namespace kova {
namespace {

const char* kProject =
    "title = \"F\"\nscreen = 320 240\nstart = \"main.ksb\"\n"
    "var str typed = \"-\"\nvar str notes = \"-\"\nvar int keys = 0\n"
    "var str lastKey = \"\"\nvar str lastText = \"\"\n";

const char* kMain =
    "EditNew name={\"name\"} left={10} top={10} width={200} height={24} onnotify={\"key.kss\"}\n"
    "MemoNew name={\"notes\"} left={10} top={50} width={200} height={100}\n"
    "Label name=\"loop\"\n"
    "DoEvent\n"
    "Calc expr={typed = GetProp(\"name\", 50)}\n"
    "Calc expr={notes = GetProp(\"notes\", 50)}\n"
    "Jump index=:loop\n";

const char* kKey =
    "Calc expr={keys = keys + 1}\n"
    "Calc expr={lastKey = @ParamStr[0]}\n"
    "Calc expr={lastText = @ParamStr[1]}\n";

// The input: a pre-edit ね, then ねこ committed, Backspace, Return in the edit; a click on the
// memo, あ, Return, い.
const char* kInput =
    "4 compose ね 1\n"
    "6 compose  0\n"
    "6 text ねこ\n"
    "8 keydown 8\n"
    "9 keyup 8\n"
    "10 keydown 13\n"
    "11 keyup 13\n"
    "12 move 50 80\n"
    "13 ldown\n"
    "14 lup\n"
    "16 text あ\n"
    "17 keydown 13\n"
    "18 keyup 13\n"
    "19 text い\n";

test::TitleResult Play(test::TempDir& dir, int64_t frames) {
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", kMain);
  dir.Write("src/key.kss", kKey);
  return test::PlaySourceTitle(dir, frames, kInput);
}

TEST(FieldTitles, TypingCommitsTextAndThePreeditStaysOutOfIt) {
  test::TempDir during;
  const test::TitleResult composing = Play(during, 5);
  ASSERT_EQ(composing.code, 0);
  EXPECT_NE(composing.vars.find("\"typed\": \"\""), std::string::npos) << composing.vars;
  test::TempDir dir;
  const test::TitleResult r = Play(dir, 24);
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.vars.find("\"typed\": \"ね\""), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"keys\": 2"), std::string::npos) << r.vars;
  // The key's event carries the text as it was before the key.
  EXPECT_NE(r.vars.find("\"lastKey\": \"13\""), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"lastText\": \"ね\""), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"notes\": \"あ\\u000d\\u000aい\""), std::string::npos) << r.vars;
}

}  // namespace
}  // namespace kova
