// Titles with message text written in the source form, played headless: text inserts that wait
// for clicks, read marks on a second pass, and the history shown again in a box.
#include <gtest/gtest.h>

#include "app/play_title.h"

namespace kova {
namespace {

// The value of the global variable `log` at the end of the run.
std::string LogOf(const test::TitleResult& r) {
  const std::string key = "\"log\": \"";
  const size_t at = r.vars.find(key);
  if (at == std::string::npos) return "(no log) " + r.vars;
  const size_t from = at + key.size();
  return r.vars.substr(from, r.vars.find('"', from) - from);
}

std::string Play(const std::string& body, const std::string& input, int64_t frames,
                 const std::string& killPage = {}) {
  test::TempDir dir;
  if (!killPage.empty()) dir.Write("src/kill.kss", killPage);
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 320 240\nstart = \"main.ksb\"\n");
  // A page start logs its page and whether it was read; a click turns the page or, on the
  // last page, empties the box.
  dir.Write("src/start.kss",
            "Calc expr={log = log ++ GetProp(\"mes\", 44) ++ @ParamStr[0] ++ \" \"}\n");
  dir.Write("src/click.kss",
            "If cond={GetProp(\"mes\", 44) + 1 < GetProp(\"mes\", 45)}\n"
            "  SetProp obj={\"mes\"} prop={44} value={GetProp(\"mes\", 44) + 1}\n"
            "Else\n"
            "  TextClr box={\"mes\"}\n");
  dir.Write("src/main.kss",
            "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
            "VarNew name=\"round\" type=int init={0} scope=global\n"
            "MesNew name={\"mes\"} left={0} top={0} width={300} height={100} fontheight={16} "
            "delay={0} textdelay={0} onplaystart={\"start.kss\"} onlbtnup={\"click.kss\"}\n" +
                body +
                "Label name=\"end\"\n"
                "DoEvent\n"
                "Jump index=:end\n");
  const test::TitleResult r = test::PlaySourceTitle(dir, frames, input);
  EXPECT_EQ(r.code, 0);
  return LogOf(r);
}

// Clicks on the box every few frames.
std::string Clicks(int from, int count, int every) {
  std::string input = "1 move 10 10\n";
  for (int k = 0; k < count; ++k) {
    const int f = from + k * every;
    input += std::to_string(f) + " ldown\n" + std::to_string(f + 1) + " lup\n";
  }
  return input;
}

const char* kThreeTexts =
    "Label name=\"again\"\n"
    "TextIns text=<<END box={\"mes\"} record={1} wait={1}\n"
    "first\n"
    "END\n"
    "Calc expr={log = log ++ \"|\"}\n"
    "TextIns text=<<END box={\"mes\"} record={1} wait={1}\n"
    "second<CLEAR>second, page two\n"
    "END\n"
    "Calc expr={log = log ++ \"|\"}\n"
    "TextIns text=<<END box={\"mes\"} record={1} wait={1}\n"
    "third\n"
    "END\n"
    "Calc expr={log = log ++ \"|\"}\n"
    "Calc expr={round = round + 1}\n"
    "Jump index=:again cond={round < 2}\n"
    "Calc expr={log = log ++ \"end \" ++ @HistoryCount}\n";

TEST(TextTitles, TextInsertsWaitForClicksAndReportReadPagesOnTheSecondPass) {
  // Each text insert waits until the clicks have emptied its box; the second pass over the
  // same texts starts every page as read.
  const std::string log = Play(kThreeTexts, Clicks(10, 8, 10), 120);
  EXPECT_EQ(log, "00 |00 10 |00 |01 |01 11 |01 |end 8") << log;
}

TEST(TextTitles, WithoutClicksTheFirstTextWaits) {
  EXPECT_EQ(Play(kThreeTexts, "", 60), "00 ");
}

TEST(TextTitles, DeletingTheBoxEndsTheWait) {
  const std::string body =
      "BoxNew name={\"k\"} left={0} top={150} width={50} height={50} onlbtnup={\"kill.kss\"}\n"
      "TextIns text=<<END box={\"mes\"} wait={1}\n"
      "waiting\n"
      "END\n"
      "Calc expr={log = log ++ \"went on\"}\n";
  EXPECT_EQ(Play(body, "1 move 10 160\n20 ldown\n21 lup\n", 40, "ObjDel obj={\"mes\"}\n"),
            "00 went on");
}

TEST(TextTitles, CallHistShowsTheClampedRangeOfTheHistory) {
  // Four pages recorded, then entries from 2 with a count far past the end: entries 2 and 3.
  const std::string body =
      std::string(kThreeTexts) +
      "Calc expr={log = \"\"}\n"
      "CallHist box={\"mes\"} first={2} count={2147483647} flag={0}\n"
      "Calc expr={log = log ++ \"pages \" ++ GetProp(\"mes\", 45)}\n"
      "CallHist box={\"mes\"} first={-5} count={1} flag={0}\n"
      "Calc expr={log = log ++ \" \" ++ GetProp(\"mes\", 45) ++ \" \" ++ GetProp(\"mes\", 50)}\n"
      "ClrHist\n"
      "Calc expr={log = log ++ \" \" ++ @HistoryCount}\n";
  // Entries 2..7 stack on one page; entry 0 alone is the first text; ClrHist empties it. Each
  // history page starts as not read ("00 " from the page-start handler).
  EXPECT_EQ(Play(body, Clicks(10, 8, 10), 130), "00 pages 100  1 first 0");
}

}  // namespace
}  // namespace kova
