// Message boxes: typing at 10 ms steps with waits, rates and fades, events, links, pages and
// read marks, and the saved record in the middle of typing.
#include "text/message_box.h"

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "text/text_history.h"
#include "text/text_scene.h"

namespace kova {
namespace {

using test::TextScene;

// Builds a TextScene holding one TKovaMes named "mes". The arguments set the fade (PR_DELAY), the
// width and the height. The font height is fixed at 16, so a height of 16 leaves one row per page.
struct MesFixture {
  TextScene scene;
  TKovaMes* box = nullptr;
  explicit MesFixture(int32_t fade = 0, int32_t width = 200, int32_t height = 100) {
    // The default wait of 50 ms holds back each next glyph, so at 10 ms ticks glyphs show on ticks
    // 1, 6, 11 and so on.
    scene.services.textWait = [] { return 50; };
    box = scene.Add<TKovaMes>("mes");
    box->SetProp(PR_WIDTH, PropValue::Int(width));
    box->SetProp(PR_HEIGHT, PropValue::Int(height));
    box->SetProp(PR_FONTHEIGHT, PropValue::Int(16));
    box->SetProp(PR_DELAY, PropValue::Int(fade));
  }
  // Visibility of every drawn glyph of the current page, in order.
  std::vector<int> Levels() const {
    std::vector<int> out;
    const TWdPage& page = *box->Document().pages.at(static_cast<size_t>(box->PageIndex()));
    // Glyphs that report themselves invisible are skipped, so each slot of the result is one drawn
    // glyph and expectations such as {255, 0, 0} line up with the characters.
    for (int r = 0; r < page.RowCount(); ++r)
      for (const TWdGlyph* g : page.Row(r)->Children())
        if (g->IsVisible()) out.push_back(static_cast<const TWdReal*>(g)->Visibility());
    return out;
  }
  std::vector<const QueuedEvent*> Posted(int code) {
    std::vector<const QueuedEvent*> out;
    for (const QueuedEvent& e : scene.Events().Items())
      if (e.code == code) out.push_back(&e);
    return out;
  }
};

// The tick (from 1) on which each glyph first shows, stepping 10 ms.
std::vector<int> ShowTicks(MesFixture& f, int ticks) {
  // The vector is sized from the glyph count before any step, so SetText must already have laid
  // out the page. A 0 left in a slot means that glyph never showed within the given ticks.
  std::vector<int> shown(f.Levels().size(), 0);
  for (int t = 1; t <= ticks; ++t) {
    f.scene.Step(1, 10);
    const std::vector<int> levels = f.Levels();
    for (size_t i = 0; i < levels.size(); ++i)
      if (levels[i] > 0 && shown[i] == 0) shown[i] = t;
  }
  return shown;
}

TEST(MessageBoxTyping, WaitsAndRatesAtTenMillisecondSteps) {
  struct Case {
    const char* markup;
    int32_t rate;
    std::vector<int> ticks;
  };
  // Tracing "abc" at rate 256: a shows on tick 1, b 50 ms later on tick 6, c on tick 11. At rate
  // 128 a written wait of 100 counts as 100 * 128 / 256 = 50, so b again lands on tick 6. A wait
  // of -100 stays 100 ms, so b lands on tick 11.
  const Case cases[] = {
      // The first glyph types on the first tick; each default wait of 50 ms holds the next.
      {"abc", 256, {1, 6, 11}},
      // Half rate halves the written waits...
      {"<WAIT VALUE=100>ab</WAIT>", 128, {1, 6}},
      // ...but a negative wait is absolute.
      {"<WAIT VALUE=-100>ab</WAIT>", 128, {1, 11}},
      // Rate 0 types everything at once.
      {"abcd", 0, {1, 1, 1, 1}},
      // A line break has no wait of its own.
      {"a<BR>b", 256, {1, 6}},
  };
  for (const Case& c : cases) {
    MesFixture f;
    f.box->SetProp(PR_TEXTDELAY, PropValue::Int(c.rate));
    f.box->SetText(c.markup);
    EXPECT_EQ(ShowTicks(f, 20), c.ticks) << c.markup;
  }
}

TEST(MessageBoxTyping, GlyphsFadeInOverTheDelay) {
  MesFixture f(100);
  f.box->SetText("a");
  // The fresh page skips one tick; the first typing tick counts no time.
  f.scene.Step(2, 10);
  EXPECT_EQ(f.Levels(), std::vector<int>{0});
  std::vector<int> seen;
  // The level after the first of these ticks is 25 and after the tenth, 100 ms in, it is 255,
  // never falling between. Only then does the page count as finished.
  for (int i = 0; i < 10; ++i) {
    f.scene.Step(1, 10);
    seen.push_back(f.Levels()[0]);
  }
  EXPECT_EQ(seen.front(), 25);  // 10 ms of 100: 2560 / 100
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 255);
  EXPECT_TRUE(f.box->PageFinished());
}

TEST(MessageBoxTyping, PlayEndIsReportedOnceAndPlayingFollowsPages) {
  MesFixture f(0, 200, 16);  // one row a page
  f.box->SetProp(PR_ONPLAYEND, PropValue::Str("end.ksb"));
  // The line break puts b on a second page, so PR_COUNT reads 2 and PR_PLAYING stays true until
  // the last page has typed.
  f.box->SetText("a<BR>b");
  EXPECT_EQ(f.box->GetProp(PR_COUNT).i, 2);
  EXPECT_TRUE(f.box->GetProp(PR_PLAYING).b);
  f.scene.Step(30, 10);
  EXPECT_EQ(f.Posted(PR_ONPLAYEND).size(), 1u);
  EXPECT_TRUE(f.box->GetProp(PR_PLAYING).b);  // another page follows
  // Moving to page 1 shows its glyph untyped at level 0. Typing it out posts the second PlayEnd
  // and clears PR_PLAYING.
  f.box->SetProp(PR_INDEX, PropValue::Int(1));
  EXPECT_EQ(f.Levels(), std::vector<int>{0});
  f.scene.Step(30, 10);
  EXPECT_EQ(f.Posted(PR_ONPLAYEND).size(), 2u);
  EXPECT_FALSE(f.box->GetProp(PR_PLAYING).b);
  f.box->SetProp(PR_INDEX, PropValue::Int(5));  // out of range: ignored
  EXPECT_EQ(f.box->GetProp(PR_INDEX).i, 1);
}

TEST(MessageBoxTyping, PausesStopTypingAndRestartTheBudget) {
  MesFixture f;
  f.box->SetText("abc");
  f.scene.Step(1, 10);  // a
  f.box->SetProp(PR_TEXTPAUSED, PropValue::Bool(true));
  f.scene.Step(10, 10);
  EXPECT_EQ(f.Levels(), (std::vector<int>{255, 0, 0}));
  f.box->SetProp(PR_TEXTPAUSED, PropValue::Bool(false));
  // The budget restarts at 0, so b types on the next tick.
  f.scene.Step(1, 10);
  EXPECT_EQ(f.Levels(), (std::vector<int>{255, 255, 0}));
}

TEST(MessageBoxEvents, ConsecutiveEventsAreReportedTogetherAfterTheFade) {
  MesFixture f(40);
  f.box->SetProp(PR_ONNOTIFY, PropValue::Str("note.ksb"));
  // The escaped \n inside the second EVENT value splits it into two handler arguments, "two" and
  // "lines".
  f.box->SetText("a<EVENT VALUE=\"one\"><EVENT VALUE=\"two\\nlines\">b");
  int tick = 0;
  // Steps until the first notify is posted, at most 100 ticks. Earlier ticks skip the check, and
  // the tick that posts must find a already at 255.
  while (f.Posted(PR_ONNOTIFY).empty() && tick < 100) {
    f.scene.Step(1, 10);
    ++tick;
    if (f.Posted(PR_ONNOTIFY).empty()) continue;
    EXPECT_EQ(f.Levels()[0], 255);  // a has faded in first
  }
  const auto posted = f.Posted(PR_ONNOTIFY);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]->args, std::vector<std::string>{"one"});
  EXPECT_EQ(posted[1]->args, (std::vector<std::string>{"two", "lines"}));
  EXPECT_EQ(f.Levels()[1], 0);  // typing stopped at the events
}

TEST(MessageBoxEvents, PageStartWaitsForItsHandlerUnlessEventsAreHeldBack) {
  for (bool blocked : {false, true}) {
    MesFixture f;
    f.scene.services.eventsBlocked = [blocked] { return blocked; };
    f.box->SetProp(PR_ONPLAYSTART, PropValue::Str("start.ksb"));
    f.box->SetText("ab");
    ASSERT_EQ(f.Posted(PR_ONPLAYSTART).size(), 1u);
    EXPECT_EQ(f.Posted(PR_ONPLAYSTART)[0]->args, std::vector<std::string>{"0"});
    // With fade 0, 50 ms would type a. When events are not held back, typing waits on the
    // PlayStart handler and a stays at 0; held-back events let it type to 255.
    f.scene.Step(5, 10);
    EXPECT_EQ(f.Levels()[0], blocked ? 255 : 0) << blocked;
  }
}

// Records each history call as one line of text so a test can compare the whole sequence. IsRead
// reports only page 1 as read, and the remaining overrides do nothing.
class FakeHistory : public TextHistory {
 public:
  void Commit(const std::string& name) override { log.push_back("commit " + name); }
  void Record(const std::string& name, int32_t, int32_t, const std::string& key,
              const std::string& values, int32_t page, int32_t first, int32_t last,
              int32_t number) override {
    log.push_back("record " + name + " " + key + " " + values + " " + std::to_string(page) + " " +
                  std::to_string(first) + ".." + std::to_string(last) + " #" +
                  std::to_string(number));
  }
  void SetPending(const std::string& name, const std::string& key, int32_t page,
                  int32_t number) override {
    log.push_back("pending " + name + " " + key + " " + std::to_string(page));
  }
  void CommitPending(const std::string& name) override { log.push_back("read " + name); }
  bool IsRead(const std::string&, int32_t, int32_t page) const override { return page == 1; }
  int32_t HistoryCount() const override { return 0; }
  void Show(int32_t, int32_t, TKovaMes&) override {}
  void ClearHistory() override {}
  void ClearRead() override {}
  std::vector<std::string> log;
};

TEST(MessageBoxEvents, ReadMarksRecordPagesAndTellThePageStart) {
  MesFixture f(0, 200, 16);
  FakeHistory history;
  f.scene.services.history = &history;
  f.scene.services.evaluateText = [](const std::string& e) -> std::optional<std::string> {
    if (e == "name") return "Aki";
    return std::nullopt;
  };
  f.box->SetProp(PR_ONPLAYSTART, PropValue::Str("start.ksb"));
  f.box->SetReadMark(TKovaMes::kReadOn, "story.ksb", 4);
  f.box->SetText("a<BR><VAR NAME=name>!");
  // Drops the PlayStart that SetText posted for page 0, so only the start posted by the page
  // switch is counted next.
  f.scene.Events().Clear();
  f.box->SetProp(PR_INDEX, PropValue::Int(1));
  ASSERT_EQ(f.Posted(PR_ONPLAYSTART).size(), 1u);
  EXPECT_EQ(f.Posted(PR_ONPLAYSTART)[0]->args, std::vector<std::string>{"1"});
  f.scene.Events().Clear();
  f.scene.Step(30, 10);
  // The record line carries the box name, the script name given to SetReadMark and the variable
  // expanded as name=Aki. It also carries page 1, first and last values of 2 and 3, and the number
  // 4 from SetReadMark.
  const std::vector<std::string> want = {"commit mes", "commit mes",
                                         "record mes story.ksb name=Aki 1 2..3 #4",
                                         "pending mes story.ksb 1", "read mes"};
  EXPECT_EQ(history.log, want);
}

TEST(MessageBoxLinks, HoverAndClickReportTheLink) {
  MesFixture f(0, 200, 100);
  f.box->SetProp(PR_ONLINK, PropValue::Str("link.ksb"));
  // The escaped \n in HREF splits it into two arguments after the link text, giving "go", "goto",
  // "here".
  f.box->SetText("x<A HREF=\"goto\\nhere\">go</A>");
  f.scene.Step(20, 10);
  ASSERT_TRUE(f.box->PageFinished());
  TKovaBase& screen = f.scene.ActiveScreen();
  screen.mouseX = 20;  // over "g" (cells of 16 from x = 0)
  screen.mouseY = 8;
  f.box->DoMouseMove();
  f.box->DoLButtonDown();
  ASSERT_EQ(f.Posted(PR_ONLINK).size(), 1u);
  EXPECT_EQ(f.Posted(PR_ONLINK)[0]->args, (std::vector<std::string>{"go", "goto", "here"}));
  // Capturing links: only link glyphs take the mouse.
  f.box->SetProp(PR_CAPTURELINK, PropValue::Bool(true));
  // x = 20 lies on the link glyph g and hits; x = 4 lies on the plain x and misses.
  EXPECT_TRUE(f.box->HitsOwnArea({20, 8}));
  EXPECT_FALSE(f.box->HitsOwnArea({4, 8}));
}

TEST(MessageBoxPersistence, SavedMidTypingPlaysOnIdentically) {
  MesFixture f(30);
  f.box->SetProp(PR_ONNOTIFY, PropValue::Str("note.ksb"));
  f.box->SetText("ab<EVENT VALUE=\"e\">cd<BR>efgh");
  f.scene.Step(7, 10);
  const Bytes saved = test::SaveScene(f.scene);
  MesFixture g(30);
  test::LoadScene(g.scene, saved);
  auto* loaded = dynamic_cast<TKovaMes*>(g.scene.FindObjectByName("mes"));
  ASSERT_NE(loaded, nullptr);
  g.box = loaded;
  EXPECT_EQ(g.Levels(), f.Levels());
  // Saving the loaded scene gives the same bytes, so loading neither drops nor rewrites any state.
  EXPECT_EQ(test::SaveScene(g.scene), saved);
  // Both scenes then step in lockstep for 200 ms, past the event and the remaining glyphs, and
  // must match on every tick.
  for (int i = 0; i < 20; ++i) {
    f.scene.Step(1, 10);
    g.scene.Step(1, 10);
    ASSERT_EQ(g.Levels(), f.Levels()) << i;
  }
}

TEST(MessageBoxPersistence, TypingOfOtherPagesShowsFullyTyped) {
  MesFixture f;
  f.box->SetText("abc");
  f.scene.Step(2, 10);
  Bytes saved = test::SaveScene(f.scene);
  MesFixture g;
  // A longer text under the same record: the saved glyph levels no longer fit.
  const std::string from = "abc", to = "abcd";
  auto it = std::search(saved.begin(), saved.end(), from.begin(), from.end());
  ASSERT_NE(it, saved.end());
  const size_t at = static_cast<size_t>(it - saved.begin());
  // Sets the first of the four bytes before the text, taken as the low byte of its length, from 3
  // to 4. The insert below then places d after c, so the record holds "abcd".
  saved[at - 4] = 4;  // the text's length
  saved.insert(saved.begin() + static_cast<std::ptrdiff_t>(at + 3), 'd');
  test::LoadScene(g.scene, saved);
  g.box = dynamic_cast<TKovaMes*>(g.scene.FindObjectByName("mes"));
  ASSERT_NE(g.box, nullptr);
  // The saved levels were for three glyphs, so with four the box drops them, shows every glyph at
  // 255 and reports the page finished.
  EXPECT_EQ(g.Levels(), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_TRUE(g.box->PageFinished());
}

}  // namespace
}  // namespace kova
