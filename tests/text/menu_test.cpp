// Menus over a scene of their own: layout, rows, keys, the scroll bar, the open and close
// animations with their events, selection, right-click closing, drawing and saved records.
#include "text/menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "scene/box.h"
#include "scene/pictures.h"
#include "scene/test_scene.h"
#include "text/font_pixels.h"
#include "text/text_scene.h"

namespace kova {
namespace {

using test::MakeVel;
using test::TextScene;

// Key codes for Key(), which presses and then releases each one over two frames.
constexpr int kVkReturn = 0x0D, kVkEscape = 0x1B, kVkPageUp = 0x21, kVkPageDown = 0x22,
              kVkUp = 0x26, kVkDown = 0x28;
constexpr int32_t kLeft = 10, kTop = 20;  // where menus lie on the screen
// No test here sets a font border or shadow, so three rows lay out 3 × 16 = 48 high. The animation
// tests rely on that 48.
constexpr int32_t kFont = 16;             // their font height: the row pitch without outlines

// The scroll bar picture: seven 10 x 10 parts, each its own colour (0x00RRGGBB).
constexpr uint32_t kPartColours[7] = {0x100000, 0x200000, 0x300000, 0x400000,
                                      0x500000, 0x600000, 0x700000};

// Builds a single-frame picture of n parts laid side by side, each partW × h. Part i fills x from
// i × partW to (i + 1) × partW, so seven 10-wide parts make a 70 × 10 strip.
Bytes StripVel(int32_t partW, int32_t h, const std::vector<uint32_t>& colours) {
  // The count is converted once so the part offsets are computed in signed 32-bit arithmetic,
  // matching the picture size.
  const auto n = static_cast<int32_t>(colours.size());
  return MakeVel(partW * n, h, {100}, 0, [&](TVellFrame& f, int) {
    for (int32_t i = 0; i < n; ++i)
      f.picture.FillRect({i * partW, 0, (i + 1) * partW, h}, colours[static_cast<size_t>(i)]);
  });
}

// "R0\r\nR1\r\n..." for n rows.
std::string Rows(int n) {
  // The separator goes before every row but the first, so there is no trailing line break. Rows(3)
  // gives "R0\r\nR1\r\nR2", and Rows(0) gives the empty text.
  std::string s;
  for (int i = 0; i < n; ++i)
    s += (i ? "\r\n" : "") + std::string("R") + std::to_string(i);
  return s;
}

// Puts the pictures menus use into a scene's files and gives it the selection hook.
void Furnish(TextScene& scene, std::vector<std::pair<std::string, int32_t>>* chosen) {
  // Menus load their frame cells, scroll bar and check marks by name through this store.
  scene.services.files = &scene.files;
  // With a null vector no selection hook is installed. Both the fixture and SavedMenu pass one.
  if (chosen)
    scene.services.setSelection = [chosen](const std::string& t, int32_t i) {
      // Records every (text, index) the menu reports. A cleared selection arrives as ("", -1), as
      // the right-click test expects.
      chosen->emplace_back(t, i);
    };
  // Cells: TL 5x6, TC 4x7, TR 3x5, CL 6x4, CC 4x4, CR 2x4, BL 5x3, BC 4x8, BR 2x2.
  const Point sizes[9] = {{5, 6}, {4, 7}, {3, 5}, {6, 4}, {4, 4}, {2, 4}, {5, 3}, {4, 8}, {2, 2}};
  // Cell i is a flat grey of 0x010101 × (i + 1), so every cell can be told apart when read back;
  // FrameCellsTileAroundTheRows rebuilds the same values with grey(i).
  for (int i = 0; i < 9; ++i)
    scene.files.Put(
        "cell" + std::to_string(i) + ".vel",
        MakeVel(sizes[i].x, sizes[i].y, {100}, 0x010101u * static_cast<uint32_t>(i + 1)));
  // Seven 10 × 10 parts. The drawing test reads part 0 on the up button, 6 on the thumb, 4 on the
  // track, 2 on the down button and 3 on a held down button.
  scene.files.Put("scroll.vel",
                  StripVel(10, 10, std::vector<uint32_t>(kPartColours, kPartColours + 7)));
  // Two 8 × 8 parts. The drawing test shows part 0 on a checked row and part 1 on a checked row
  // that is hovered.
  scene.files.Put("check.vel", StripVel(8, 8, {0x00FFFF, 0xFFFF00}));
}

// Each test gets a fresh 320 × 240 scene, furnished before any menu is made, with the selection
// hook writing into `chosen`.
struct MenuFixture : ::testing::Test {
  std::vector<std::pair<std::string, int32_t>> chosen;  // what the selection variables got
  // The same size as the display PixelAt draws into.
  TextScene scene{320, 240};

  MenuFixture() { Furnish(scene, &chosen); }

  // Creates a menu on the active screen at (kLeft, kTop) with the given rows and shown row count,
  // but does not open it. Its play state stays as created, which
  // ClosedMenusLeaveTheRightPressAlone relies on.
  TKovaMenu* NewMenu(int rows, int32_t rowCount, const std::string& name = "m") {
    auto* m = dynamic_cast<TKovaMenu*>(scene.CreateByType(LT_MENU));
    m->SetParent(&scene.ActiveScreen());
    m->SetName(name);
    m->SetLeft(kLeft);
    m->SetTop(kTop);
    m->SetProp(PR_FONTHEIGHT, PropValue::Int(kFont));
    m->SetProp(PR_TEXT, PropValue::Str(Rows(rows)));
    m->SetProp(PR_ROWCOUNT, PropValue::Int(rowCount));
    // Each event gets a handler named after it, so a line from Events() shows which event was
    // queued.
    for (auto [code, handler] : {std::pair{PR_ONMAPIN, "in.ksb"},
                                 {PR_ONMAPOUT, "out.ksb"},
                                 {PR_ONSELECT, "sel.ksb"},
                                 {PR_ONOPENING, "opening.ksb"},
                                 {PR_ONOPENED, "opened.ksb"},
                                 {PR_ONCLOSING, "closing.ksb"},
                                 {PR_ONCLOSED, "closed.ksb"}})
      m->SetProp(code, PropValue::Str(handler));
    // The scene owns the menu. Tests that make several menus remove each with scene.DeleteObject.
    return m;
  }
  // An open menu (at once), its events dropped. Without glyphs its labels measure 0 wide, so
  // `marginX` gives it the width the pointer needs.
  TKovaMenu* OpenMenu(int rows, int32_t rowCount, int32_t marginX = 0) {
    TKovaMenu* m = NewMenu(rows, rowCount);
    m->SetProp(PR_MARGINX, PropValue::Int(marginX));
    // kPlayNow opens without animation: one frame is enough to post both the opening and opened
    // records, as ClosingShrinks shows.
    m->SetPlayState(TKovaObject::kPlayNow);
    Frame();
    // Drops those two records so each test starts from an empty queue.
    scene.Events().Clear();
    return m;
  }

  // Input is handed over before the update, so the update sees this frame's pointer, buttons and
  // keys. `ms` is the time the frame advances, 16 by default.
  void Frame(InputFrame in = {}, int32_t ms = 16) {
    scene.ProcessInput(in, ms);
    scene.Update();
  }
  // Moves the pointer to (x, y) relative to the menu.
  void MoveTo(int32_t x, int32_t y, int32_t ms = 16) {
    InputFrame in;
    in.hasMouse = true;
    // Menu-relative coordinates: MoveTo(1, 17) puts the pointer at screen (11, 37).
    in.mouseX = kLeft + x;
    in.mouseY = kTop + y;
    Frame(in, ms);
  }
  // Only the button state is sent, with no pointer position. The right-button tests pass 1.
  void Button(int button, bool down, int32_t ms = 16) {
    InputFrame in;
    in.buttons = {{button, down}};
    Frame(in, ms);
  }
  // Two frames, press then release. Escape acts across both, as the comment in
  // ReturnChoosesTheHoveredRowAndEscapeCloses describes.
  void Key(int code) {
    InputFrame in;
    in.keys = {{code, true}};
    Frame(in);
    in.keys = {{code, false}};
    Frame(in);
  }
  // "code handler arg arg" for every queued record.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const QueuedEvent& e : scene.Events().Items()) {
      // One line per record, for example "72 sel.ksb R1 1" for the selection of row 1.
      std::string line = std::to_string(e.code) + " " + e.handler;
      for (const std::string& a : e.args)
        line += " " + a;
      out.push_back(line);
    }
    return out;
  }
  uint32_t PixelAt(int32_t x, int32_t y) {
    // A new display cleared to 0 on every call, so a pixel no part of the menu covers reads 0.
    TDIBX display(320, 240, 32);
    display.Fill(0);
    // Marks the whole screen dirty so the draw repaints everything, not only what changed since
    // the last call.
    scene.ActiveScreen().AddFullDirty();
    scene.Draw(display);
    // The top byte is masked off and the point is taken relative to the menu. Colours come back as
    // 0x00RRGGBB: a PR_COLOR of 0x800000 reads 0x000080.
    return display.GetPixel(kLeft + x, kTop + y) & 0xFFFFFF;
  }
};

using Menu = MenuFixture;

// ---- Layout ----

TEST_F(Menu, LayoutAddsFrameCellsBordersMarginsScrollBarAndChecks) {
  // Without glyphs the labels measure 0 wide and the row pitch stands for their height.
  // Cells: L = 6, R = 3, T = 7, B = 8. Scroll part 10 wide, check part 8 wide.
  struct Case {
    const char* what;
    int rows;
    int32_t rowCount, lineSpace, border, marginX, marginY;
    bool cells, scroll, check;
    int32_t width, height;
  };
  // For "everything" the width is border 1 + 1, cells 6 + 3, margins 2 + 2, check 8 and scroll 10,
  // which is 33. The height is 4 × 16 + 3 line spaces of 2 + border 2 + cells 7 + 8 + margins 3 +
  // 3, which is 93. Line space counts only between shown rows, so with no rows it adds nothing.
  // With two rows and room for four, the height follows the two rows (2 × 16).
  const Case cases[] = {
      {"bare", 3, 3, 0, 0, 0, 0, false, false, false, 0, 3 * kFont},
      {"line space between rows only", 3, 3, 5, 0, 0, 0, false, false, false, 0, 3 * kFont + 10},
      {"border and margins", 3, 3, 0, 2, 4, 3, false, false, false, 4 + 8, 3 * kFont + 4 + 6},
      {"frame cells", 3, 3, 0, 0, 0, 0, true, false, false, 6 + 3, 3 * kFont + 7 + 8},
      {"rows fit: no scroll bar", 4, 4, 0, 0, 0, 0, false, true, false, 0, 4 * kFont},
      {"more rows than shown: scroll bar", 10, 4, 2, 0, 0, 0, false, true, false, 10,
       4 * kFont + 3 * 2},
      {"check marks", 2, 4, 0, 0, 0, 0, false, false, true, 8, 2 * kFont},
      {"everything", 10, 4, 2, 1, 2, 3, true, true, true, 2 + 6 + 3 + 4 + 8 + 10,
       4 * kFont + 3 * 2 + 2 + 7 + 8 + 6},
      {"no rows: frame, borders and margins only", 0, 4, 6, 1, 2, 3, true, false, false,
       2 + 6 + 3 + 4, 2 + 7 + 8 + 6},
  };
  // Each case gets its own menu, named after the case and deleted afterwards, so no case inherits
  // another's settings.
  for (const Case& c : cases) {
    TKovaMenu* m = NewMenu(c.rows, c.rowCount, c.what);
    m->SetProp(PR_LINESPACE, PropValue::Int(c.lineSpace));
    m->SetProp(PR_BORDERWIDTH, PropValue::Int(c.border));
    m->SetProp(PR_MARGINX, PropValue::Int(c.marginX));
    m->SetProp(PR_MARGINY, PropValue::Int(c.marginY));
    // All nine cells come from Furnish. The L, R, T and B figures in the comment above match the
    // widest or tallest cell on each side: R 3 is TR's width, although CR and BR are 2 wide.
    if (c.cells)
      for (int i = 0; i < 9; ++i)
        m->SetProp(PR_BORDERSOURCETL + i, PropValue::Str("cell" + std::to_string(i) + ".vel"));
    if (c.scroll) m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
    if (c.check) m->SetProp(PR_CHECKSOURCE, PropValue::Str("check.vel"));
    // Layout is called directly, so no frame has to run before the size is read.
    m->Layout();
    EXPECT_EQ(m->Width(), c.width) << c.what;
    EXPECT_EQ(m->Height(), c.height) << c.what;
    scene.DeleteObject(m);
  }
}

// With border 2 and shadow 1 the normal font adds 5 to the pitch. A hover border of 3 makes the
// hover font add 6, and that taller figure wins.
TEST_F(Menu, RowPitchIsTheTallerOfTheTwoFontSettings) {
  TKovaMenu* m = NewMenu(2, 2);
  m->SetProp(PR_FONTBORDER, PropValue::Int(2));
  m->SetProp(PR_FONTSHADOW, PropValue::Int(1));
  EXPECT_EQ(m->RowHeight(), kFont + 5);
  m->SetProp(PR_FONTHOVERBORDER, PropValue::Int(3));
  EXPECT_EQ(m->RowHeight(), kFont + 6);
  // Changing a font setting only marks the layout dirty. The next frame lays the menu out again: 2
  // × (16 + 6) = 44.
  EXPECT_TRUE(m->LayoutDirty());
  Frame();
  EXPECT_FALSE(m->LayoutDirty());
  EXPECT_EQ(m->Height(), 2 * (kFont + 6));
}

// A real glyph manager makes the labels measurable. The hover font is bold, so the widest row may
// come from either style.
TEST_F(Menu, WidthsComeFromTheWidestLabelOfEitherFont) {
  TFontPixelManager glyphs;
  scene.services.glyphs = &glyphs;
  TKovaMenu* m = NewMenu(0, 3);
  m->SetProp(PR_TEXT, PropValue::Str("ab\r\nWWWW\r\nc"));
  m->SetProp(PR_MARGINX, PropValue::Int(3));
  m->SetProp(PR_FONTHOVERSTYLE, PropValue::Int(kStyleBold));
  m->Layout();
  // The same rows measured by lists of their own, normal and bold.
  int32_t widest = 0;
  for (uint8_t style : {uint8_t{0}, static_cast<uint8_t>(kStyleBold)}) {
    TNxLabelList list(glyphs);
    LabelFont f;
    f.fontSize = kFont;
    f.flags = style;
    list.SetFont(f);
    for (const char* row : {"ab", "WWWW", "c"})
      list.Add().SetText(row);
    widest = std::max(widest, list.MaxWidth());
  }
  EXPECT_GT(widest, 0);
  EXPECT_EQ(m->Width(), widest + 6);
  EXPECT_GT(m->LabelHeight(), 0);
  scene.DeleteObject(m);
}

// ---- Rows ----

TEST_F(Menu, TextDropsOuterLineBreaksAndResetsChecksHoverAndIndex) {
  // A margin of 10 gives the empty labels a width for the pointer. y = 5 × 16 + 1 = 81 lies in row
  // 5, which spans 80..95.
  TKovaMenu* m = OpenMenu(6, 6, 10);
  m->SetChecked(4, true);
  MoveTo(2, 5 * kFont + 1);
  EXPECT_EQ(m->HoverIndex(), 5);
  m->SetProp(PR_INDEX, PropValue::Int(5));
  // The leading and trailing line breaks are dropped, leaving two rows. The new text also clears
  // the hover, the index set just before and every check.
  m->SetProp(PR_TEXT, PropValue::Str("\r\nA\r\nB\r\n"));
  EXPECT_EQ(m->RowTotal(), 2);
  EXPECT_EQ(m->RowText(0), "A");
  EXPECT_EQ(m->RowText(1), "B");
  EXPECT_EQ(m->GetProp(PR_TEXT).s, "A\r\nB");
  EXPECT_EQ(m->GetProp(PR_COUNT).i, 2);
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_EQ(m->SelectedIndex(), -1);
  EXPECT_FALSE(m->GetChecked(0));
  EXPECT_FALSE(m->GetChecked(1));
  // Rows outside the list read false and ignore writes.
  m->SetChecked(7, true);
  m->SetChecked(-1, true);
  EXPECT_FALSE(m->GetChecked(7));
  EXPECT_FALSE(m->GetChecked(-1));
}

TEST_F(Menu, RowAtFindsOnlyExistingShownRows) {
  TKovaMenu* m = OpenMenu(2, 4, 10);  // room for four rows, two exist
  // The margin and line space here make the RowAt figures worked in the comment below.
  m->SetProp(PR_ROWCOUNT, PropValue::Int(4));
  m->SetProp(PR_LINESPACE, PropValue::Int(4));
  m->SetProp(PR_MARGINY, PropValue::Int(3));
  m->SetHeight(200);  // taller than its rows, as an author's size could be
  struct Case {
    int32_t y, row;
  };
  // q = min(4 / 2, 3) = 2: the area starts at top + 3 - 2; row k spans from 3 + k * 20 - 2.
  const Case cases[] = {{0, -1}, {1, 0}, {20, 0}, {21, 1}, {40, 1}, {41, -1}, {80, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(m->RowAt(kLeft + 1, kTop + c.y), c.row) << c.y;
}

// ---- Keys ----

TEST_F(Menu, KeysMoveTheHoverAndScrollItIntoView) {
  TKovaMenu* m = OpenMenu(10, 4);
  struct Step {
    int key;
    int32_t hover, top;
  };
  // With four rows shown, TopIndex moves only as far as needed to keep the hover visible. A hover
  // on 9 gives top 9 - 3 = 6, and page down from 1 lands on 5 with top 5 - 3 = 2.
  const Step steps[] = {
      {kVkUp, 9, 6},        // nothing hovered: the last row
      {kVkDown, 9, 6},      // the last row stays
      {kVkPageUp, 5, 5},    // four up, scrolled to show it
      {kVkPageUp, 1, 1},    //
      {kVkPageUp, 0, 0},    // not below the first
      {kVkPageUp, 0, 0},    //
      {kVkDown, 1, 0},      //
      {kVkPageDown, 5, 2},  // from row 1 with four shown: row 5
      {kVkPageDown, 9, 6},  //
      {kVkPageDown, 9, 6},  // not beyond the last
      {kVkUp, 8, 6},        //
  };
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(m->HoverIndex(), s.hover) << s.key;
    EXPECT_EQ(m->TopIndex(), s.top) << s.key;
  }
  // A second menu opened at once. The keys then reach it, as its hover shows.
  TKovaMenu* fresh = NewMenu(10, 4, "fresh");
  fresh->SetPlayState(TKovaObject::kPlayNow);
  // Down from no hover picks the first row, while Up from no hover picked the last. PageDown then
  // goes 0 → 4, and top becomes 4 - 3 = 1.
  Key(kVkDown);
  EXPECT_EQ(fresh->HoverIndex(), 0);
  Key(kVkPageDown);
  EXPECT_EQ(fresh->HoverIndex(), 4);
  EXPECT_EQ(fresh->TopIndex(), 1);
}

TEST_F(Menu, ReturnChoosesTheHoveredRowAndEscapeCloses) {
  TKovaMenu* m = OpenMenu(3, 3);
  // Escape is tried below with right-click closing on.
  m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  Key(kVkReturn);  // nothing hovered: nothing chosen
  EXPECT_TRUE(chosen.empty());
  // The first Down hovers row 0 and the second hovers row 1.
  Key(kVkDown);
  Key(kVkDown);
  // Drops whatever the hover moves queued, so only the selection record is compared.
  scene.Events().Clear();
  Key(kVkReturn);
  // The hook receives the row's text and its index. PR_INDEX and SelectedIndex agree with it.
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"R1", 1}}));
  EXPECT_EQ(m->SelectedIndex(), 1);
  EXPECT_EQ(m->GetProp(PR_INDEX).i, 1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"72 sel.ksb R1 1"}));
  scene.Events().Clear();
  Key(kVkEscape);  // press frame: asks; release frame: closes (state 3, animation 200 → 201)
  EXPECT_EQ(m->PlayState(), TKovaObject::kPlayFadeOut);
  EXPECT_TRUE(m->Closing());
  EXPECT_EQ(Events(), (std::vector<std::string>{"76 closing.ksb"}));
}

TEST_F(Menu, NoRowsNoHoverNoSelection) {
  // No rows, room for four: no key, move or click may produce a hover, a choice or a record.
  TKovaMenu* m = OpenMenu(0, 4);
  for (int key : {kVkUp, kVkDown, kVkPageUp, kVkPageDown, kVkReturn})
    Key(key);
  MoveTo(1, 1);
  Button(0, true);
  Button(0, false);
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(Menu, PausedIgnoresPointerAndKeysAndGivesUpTheFocus) {
  TKovaMenu* m = OpenMenu(3, 3, 10);
  ASSERT_EQ(scene.Focus(), m);
  // Pausing takes effect on the next frame, which also gives up the focus.
  m->SetProp(PR_PAUSED, PropValue::Bool(true));
  Frame();
  EXPECT_EQ(scene.Focus(), nullptr);
  m->SetHandleKey(true);
  scene.SetFocus(m);  // even when handed the focus, a paused menu takes no keys
  MoveTo(1, kFont + 1);
  Key(kVkDown);
  Key(kVkReturn);
  Button(0, true);
  Button(0, false);
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_TRUE(chosen.empty());
  m->SetProp(PR_PAUSED, PropValue::Bool(false));
  // One pixel lower than the move made while paused, still in row 1 (16..31).
  MoveTo(1, kFont + 2);
  EXPECT_EQ(m->HoverIndex(), 1);
}

// ---- Mouse ----

TEST_F(Menu, HoverPostsInAndOutAndAClickSelects) {
  // The margin of 10 gives the menu a width the pointer can enter.
  TKovaMenu* m = OpenMenu(3, 3, 10);
  MoveTo(1, 1);
  MoveTo(1, kFont + 1);  // MapIn of row 0 still queued: row 1 posts nothing
  // Leaving the menu posts the out record for the row last hovered, row 1. So entering row 0
  // posted in, moving to row 1 posted nothing, and leaving posted out.
  MoveTo(200, 200);      // leaves the menu
  EXPECT_EQ(Events(), (std::vector<std::string>{"104 in.ksb R0 0", "105 out.ksb R1 1"}));
  scene.Events().Clear();
  // y 33 lies in row 2 (32..47). The press and release select it and post its in record before the
  // selection.
  MoveTo(1, 2 * kFont + 1);
  Button(0, true);
  Button(0, false);
  EXPECT_EQ(m->SelectedIndex(), 2);
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"R2", 2}}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"104 in.ksb R2 2", "72 sel.ksb R2 2"}));
  // The click that selected stays with the menu and does not reach the screen.
  EXPECT_FALSE(scene.ActiveScreen().leftClick);
}

// Ten rows, four shown, a scroll bar of 10 x 10 parts: the bar runs from y 0 to 64, the down
// button from 54, the thumb's track is 64 - 30 = 34 pixels over six steps.
TEST_F(Menu, HeldScrollButtonRepeatsAfter300MsThenEvery50WhileThePointerStaysOnIt) {
  TKovaMenu* m = OpenMenu(10, 4);
  m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
  Frame();
  // 10 wide is the scroll part alone (no margins, empty labels), and 64 high is 4 × 16.
  ASSERT_EQ(m->Width(), 10);
  ASSERT_EQ(m->Height(), 64);
  const TKovaCustomListBox::ScrollRects bar = m->ScrollBar();
  EXPECT_EQ(bar.down, (Rect{kLeft, kTop + 54, kLeft + 10, kTop + 64}));
  // y 58 lies on the down button (54..64). Frames of 10 ms let the repeat times fall on exact
  // frames.
  MoveTo(5, 58, 10);
  Button(0, true, 10);
  EXPECT_EQ(m->TopIndex(), 1);  // one row at once
  EXPECT_TRUE(m->DownPressed());
  std::vector<int32_t> tops;
  for (int frame = 1; frame <= 35; ++frame) {
    // tops[i] is read 10 × (i + 1) ms after the press: tops[29] is at 300 ms and tops[34] at 350
    // ms.
    Frame({}, 10);
    tops.push_back(m->TopIndex());
  }
  // After 300 ms the second row, after 350 ms the third.
  EXPECT_EQ(tops[28], 1);
  EXPECT_EQ(tops[29], 2);
  EXPECT_EQ(tops[33], 2);
  EXPECT_EQ(tops[34], 3);
  // Time passes while the pointer is off the button, but no steps happen and the button is not
  // drawn pressed.
  MoveTo(100, 100, 10);  // off the button: no steps, no pressed look
  for (int frame = 0; frame < 10; ++frame)
    Frame({}, 10);
  EXPECT_EQ(m->TopIndex(), 3);
  EXPECT_FALSE(m->DownPressed());
  MoveTo(5, 58, 10);
  // 200 ms back on the button steps on from 3 and stops at 6, the last page (10 rows − 4 shown).
  for (int frame = 0; frame < 20; ++frame)
    Frame({}, 10);
  EXPECT_EQ(m->TopIndex(), 6);  // back on it: steps again, up to the last page
  Button(0, false, 10);
  // Releasing the button ends the scroll mode.
  EXPECT_EQ(m->ScrollModeNow(), TKovaCustomListBox::kScrollNone);
  EXPECT_TRUE(chosen.empty());  // scrolling chooses nothing
}

TEST_F(Menu, TrackPressesPageAndTheThumbDrags) {
  TKovaMenu* m = OpenMenu(10, 4);
  m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
  Frame();
  // y 50 is below the thumb (10..20 at top 0) and above the down button, so the press pages down
  // by four.
  MoveTo(5, 50);  // the lower track
  Button(0, true);
  EXPECT_EQ(m->TopIndex(), 4);
  Button(0, false);
  // At top 4 the thumb has moved 4/6 of the 34-pixel track, about 22 pixels, to roughly y 32..42.
  // y 12 is above it, so this press pages up to 0.
  MoveTo(5, 12);  // the upper track
  Button(0, true);
  EXPECT_EQ(m->TopIndex(), 0);
  Button(0, false);
  // The thumb at top 0 spans y 10..20; drag its centre (15) to the track's end (15 + 34).
  MoveTo(5, 15);
  Button(0, true);
  EXPECT_EQ(m->ScrollModeNow(), TKovaCustomListBox::kScrollThumb);
  // Half the track, 17 pixels, is half of the six steps: top 3. The full 34 gives 6, and dragging
  // past the end stays at 6.
  MoveTo(5, 15 + 17);
  EXPECT_EQ(m->TopIndex(), 3);
  MoveTo(5, 15 + 34);
  EXPECT_EQ(m->TopIndex(), 6);
  MoveTo(5, 200);
  EXPECT_EQ(m->TopIndex(), 6);
  Button(0, false);
}

TEST_F(Menu, ThumbWithoutTrackLengthIgnoresDrags) {
  TKovaMenu* m = OpenMenu(10, 2);
  m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
  Frame();
  // 30 pixels hold exactly the up button, thumb and down button, leaving a track of 0.
  m->SetHeight(30);  // three parts exactly: no track
  // y 15 is on the thumb (10..20).
  MoveTo(5, 15);
  Button(0, true);
  ASSERT_EQ(m->ScrollModeNow(), TKovaCustomListBox::kScrollThumb);
  for (int32_t y : {0, 40, 200, -50}) {
    MoveTo(5, y);
    EXPECT_EQ(m->TopIndex(), 0) << y;
  }
  Button(0, false);
}

TEST_F(Menu, ScrollBarOnlyWithMoreRowsThanShown) {
  TKovaMenu* m = OpenMenu(4, 4);
  m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
  Frame();
  // Four rows in four shown: no bar, an empty up rect and no width for the bar.
  EXPECT_FALSE(m->ScrollBarShown());
  EXPECT_TRUE(m->ScrollBar().up.Empty());
  EXPECT_EQ(m->Width(), 0);
  m->SetProp(PR_TEXT, PropValue::Str(Rows(10)));
  Frame();
  EXPECT_TRUE(m->ScrollBarShown());
  EXPECT_EQ(m->Width(), 10);
}

// Script values at the ends of the range: everything saturates (the sanitizers watch), and the
// rows the menu reports stay real rows.
TEST_F(Menu, ExtremeValuesKeepIndexesInRange) {
  struct Case {
    const char* what;
    int code;
    int32_t value;
  };
  const Case cases[] = {
      {"row count min", PR_ROWCOUNT, INT32_MIN},   {"row count max", PR_ROWCOUNT, INT32_MAX},
      {"line space min", PR_LINESPACE, INT32_MIN}, {"line space max", PR_LINESPACE, INT32_MAX},
      {"margin x max", PR_MARGINX, INT32_MAX},     {"margin y min", PR_MARGINY, INT32_MIN},
      {"border max", PR_BORDERWIDTH, INT32_MAX},   {"left max", PR_LEFT, INT32_MAX - 5},
      {"top min", PR_TOP, INT32_MIN + 5},          {"top index max", PR_TOPINDEX, INT32_MAX},
  };
  for (const Case& c : cases) {
    // Every case starts from a menu with all its pictures, colours and a check, and then gets the
    // one extreme value.
    TKovaMenu* m = OpenMenu(10, 4, 10);
    m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
    m->SetProp(PR_CHECKSOURCE, PropValue::Str("check.vel"));
    m->SetProp(PR_HOVERCOLOR, PropValue::Int(0x123456));
    m->SetProp(PR_BORDERCOLOR, PropValue::Int(0x654321));
    for (int i = 0; i < 9; ++i)
      m->SetProp(PR_BORDERSOURCETL + i, PropValue::Str("cell" + std::to_string(i) + ".vel"));
    m->SetChecked(3, true);
    m->SetProp(c.code, PropValue::Int(c.value));
    Frame();
    // Pointer moves, a press at y 58 dragged to 70, every key and a draw run through the menu with
    // the extreme value in force. Afterwards TopIndex must stay within 0..10 and the hover within
    // -1..9.
    for (int32_t y : {5, 30, 58})
      MoveTo(5, y);
    Button(0, true);
    MoveTo(5, 70);
    Button(0, false);
    for (int key : {kVkDown, kVkPageDown, kVkUp, kVkPageUp})
      Key(key);
    PixelAt(0, 0);
    EXPECT_GE(m->TopIndex(), 0) << c.what;
    EXPECT_LE(m->TopIndex(), 10) << c.what;
    EXPECT_GE(m->HoverIndex(), -1) << c.what;
    EXPECT_LT(m->HoverIndex(), 10) << c.what;
    scene.DeleteObject(m);
    scene.Events().Clear();
  }
}

// ---- Animations ----

TEST_F(Menu, OpeningGrowsFrameByFrameBetweenItsEvents) {
  TKovaMenu* m = NewMenu(3, 3);
  // 100 ms of animation, with frames of 20 ms.
  m->SetProp(PR_DELAY, PropValue::Int(100));
  m->SetPlayState(TKovaObject::kPlayFadeIn);
  struct Expect {
    int32_t state, height;
    std::vector<std::string> events;
  };
  const std::vector<std::string> opening{"74 opening.ksb"}, both{"74 opening.ksb", "75 opened.ksb"};
  // The opening takes two frames before the height moves. Each later height is 48 × elapsed / 100
  // rounded down: 20 ms gives 9, 40 ms gives 19, 60 ms gives 28 and 80 ms gives 38. The opened
  // record is posted on the frame that reaches 48.
  const Expect frames[] = {
      {TKovaMenu::kAnimOpenClock, 0, opening}, {TKovaMenu::kAnimOpening, 0, opening},
      {TKovaMenu::kAnimOpening, 9, opening},   {TKovaMenu::kAnimOpening, 19, opening},
      {TKovaMenu::kAnimOpening, 28, opening},  {TKovaMenu::kAnimOpening, 38, opening},
      {TKovaMenu::kAnimIdle, 48, both},        {TKovaMenu::kAnimIdle, 48, both},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    Frame({}, 20);
    EXPECT_EQ(m->AnimState(), frames[i].state) << i;
    EXPECT_EQ(m->Height(), frames[i].height) << i;
    // The full height and PR_ORIGHEIGHT stay at 48 while the visible height grows.
    EXPECT_EQ(m->FullHeight(), 48) << i;
    EXPECT_EQ(m->GetProp(PR_ORIGHEIGHT).i, 48) << i;
    EXPECT_EQ(Events(), frames[i].events) << i;
  }
  // Created while nothing had the focus, the menu took it (HandleKey is on for list boxes).
  EXPECT_EQ(scene.Focus(), m);
}

TEST_F(Menu, ClosingShrinksFrameByFrameAndDeletesAfterItsHandlers) {
  TKovaMenu* m = NewMenu(3, 3);
  m->SetProp(PR_DELAY, PropValue::Int(100));
  m->SetPlayState(TKovaObject::kPlayNow);
  Frame();
  EXPECT_EQ(scene.Focus(), m);
  EXPECT_EQ(Events(), (std::vector<std::string>{"74 opening.ksb", "75 opened.ksb"}));
  scene.Events().Clear();
  m->SetPlayState(TKovaObject::kPlayFadeOut);
  // Each height is 48 minus the opening height at the same time: 48 − 9 = 39, 48 − 19 = 29, 48 −
  // 28 = 20 and 48 − 38 = 10. The first entry is the frame that starts closing and is not checked
  // in the loop.
  const int32_t heights[] = {48, 39, 29, 20, 10};
  Frame({}, 20);
  EXPECT_EQ(m->AnimState(), TKovaMenu::kAnimClosing);
  EXPECT_TRUE(m->Closing());
  EXPECT_EQ(Events(), (std::vector<std::string>{"76 closing.ksb"}));
  for (size_t i = 1; i < std::size(heights); ++i) {
    Frame({}, 20);
    EXPECT_EQ(m->Height(), heights[i]) << i;
  }
  // The frame after the last step posts the closed record and leaves the height at 0.
  Frame({}, 20);
  EXPECT_EQ(m->AnimState(), TKovaMenu::kAnimScrapWait);
  EXPECT_EQ(m->Height(), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"76 closing.ksb", "77 closed.ksb"}));
  // Still there while its closing handlers wait or run.
  Frame();
  Frame();
  ASSERT_EQ(scene.FindObjectByName("m"), m);
  // With one of the two records removed the menu remains. Only once the queue is empty does the
  // next frame delete it.
  scene.Events().Remove(scene.Events().Items().front());
  Frame();
  ASSERT_EQ(scene.FindObjectByName("m"), m);
  scene.Events().Clear();
  Frame();
  EXPECT_EQ(scene.FindObjectByName("m"), nullptr);
}

TEST_F(Menu, DelayZeroStillPassesThroughTheStates) {
  TKovaMenu* m = NewMenu(3, 3);
  m->SetPlayState(TKovaObject::kPlayFadeIn);
  const int32_t opening[] = {TKovaMenu::kAnimOpenClock, TKovaMenu::kAnimOpening,
                             TKovaMenu::kAnimIdle};
  // With no delay each opening state still takes one frame, three in all, and closing takes two.
  for (int32_t state : opening) {
    Frame();
    EXPECT_EQ(m->AnimState(), state);
  }
  EXPECT_EQ(m->Height(), 48);
  m->SetPlayState(TKovaObject::kPlayFadeOut);
  Frame();
  EXPECT_EQ(m->AnimState(), TKovaMenu::kAnimClosing);
  Frame();
  EXPECT_EQ(m->AnimState(), TKovaMenu::kAnimScrapWait);
  EXPECT_EQ(Events(), (std::vector<std::string>{"74 opening.ksb", "75 opened.ksb", "76 closing.ksb",
                                                "77 closed.ksb"}));
}

TEST_F(Menu, PlayStatesCompareSettledOnBothSides) {
  TKovaMenu* m = NewMenu(3, 3);
  m->SetPlayState(TKovaObject::kPlayFadeIn);
  // SetPlayState alone moves the animation to its start state without a frame. A request for the
  // state the menu is already heading to changes nothing.
  m->SetPlayState(TKovaObject::kPlayNow);  // opening counts as open: nothing new
  EXPECT_EQ(m->PlayState(), TKovaObject::kPlayFadeIn);
  EXPECT_EQ(m->AnimState(), TKovaMenu::kAnimOpenStart);
  m->SetPlayState(TKovaObject::kPlayFadeOut);
  m->SetPlayState(TKovaObject::kPlayStopped);  // closing counts as closed
  EXPECT_EQ(m->PlayState(), TKovaObject::kPlayFadeOut);
  EXPECT_EQ(m->AnimState(), TKovaMenu::kAnimCloseStart);
  // A value that is none of the states used here leaves the play state as it was.
  m->SetPlayState(7);
  EXPECT_EQ(m->PlayState(), TKovaObject::kPlayFadeOut);
}

TEST_F(Menu, ClosedAtOnceHasNoHeightAndPostsBothClosingEvents) {
  TKovaMenu* m = OpenMenu(3, 3);
  // Stopping closes at once, without a frame: the height drops to 0 and both closing records are
  // queued.
  m->SetPlayState(TKovaObject::kPlayStopped);
  EXPECT_EQ(m->Height(), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"76 closing.ksb", "77 closed.ksb"}));
  Frame();
  EXPECT_EQ(scene.FindObjectByName("m"), m);  // closed, not deleted
}

TEST_F(Menu, AutoScrapPostsSelectClosingClosedAndDeletesAfterTheHandlers) {
  TKovaMenu* m = OpenMenu(3, 3, 10);
  // With auto-scrap the click that selects also starts closing. Two frames then post the closing
  // and closed records after the selection.
  m->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  MoveTo(1, kFont + 1);
  scene.Events().Clear();
  Button(0, true);
  Button(0, false);
  EXPECT_TRUE(m->Closing());
  Frame();
  Frame();
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"72 sel.ksb R1 1", "76 closing.ksb", "77 closed.ksb"}));
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"R1", 1}}));
  // A closing menu takes no further choice.
  Button(0, true);
  Button(0, false);
  Key(kVkReturn);
  EXPECT_EQ(chosen.size(), 1u);
  ASSERT_EQ(scene.FindObjectByName("m"), m);
  // As in ClosingShrinks, the menu waits until every queued record is gone before it is deleted.
  scene.Events().Remove(scene.Events().Items().front());  // OnSelect ran
  Frame();
  ASSERT_EQ(scene.FindObjectByName("m"), m);
  scene.Events().Clear();
  Frame();
  EXPECT_EQ(scene.FindObjectByName("m"), nullptr);
}

// ---- Right button ----

TEST_F(Menu, RightClickClosesConsumesThePressAndClearsTheSelection) {
  // A box covering the screen, below the menu in priority, with a right-button handler. It shows
  // where a right press goes when the menu does not take it.
  auto* under = scene.Add<TKovaBox>("under");
  under->SetBounds(0, 0, 320, 240);
  under->SetProp(PR_ONRBTNDOWN, PropValue::Str("under.ksb"));
  under->SetPriority(-1);
  TKovaMenu* m = OpenMenu(3, 3);
  m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  MoveTo(200, 200);  // over the box, away from the menu
  scene.Events().Clear();
  // The press closes the menu even off its area, keeps the screen from seeing a right click and
  // reports a cleared selection.
  Button(1, true);
  EXPECT_TRUE(m->Closing());
  EXPECT_FALSE(scene.ActiveScreen().rightClick);
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"", -1}}));
  Button(1, false);
  Frame();
  EXPECT_EQ(Events(), (std::vector<std::string>{"76 closing.ksb", "77 closed.ksb"}));
  // The next right press is the box's again.
  scene.Events().Clear();
  // Frames let the closing run its course before the next right press.
  for (int i = 0; i < 3; ++i)
    Frame();
  Button(1, true);
  Button(1, false);
  // The box's handler gets screen coordinates: the pointer at menu (200, 200) is at (210, 220).
  EXPECT_EQ(Events().back(), "38 under.ksb 210 220");
}

TEST_F(Menu, ClosedMenusLeaveTheRightPressAlone) {
  auto* under = scene.Add<TKovaBox>("under");
  under->SetBounds(0, 0, 320, 240);
  under->SetProp(PR_ONRBTNDOWN, PropValue::Str("under.ksb"));
  under->SetPriority(-1);
  // Never opened, so right-click closing has nothing to close and the press falls through to the
  // box.
  TKovaMenu* m = NewMenu(3, 3);  // created, never opened
  m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  MoveTo(200, 200);
  Button(1, true);
  Button(1, false);
  EXPECT_FALSE(m->Closing());
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(Events().back(), "38 under.ksb 210 220");
}

// ---- Drawing ----

TEST_F(Menu, DrawsBorderBackgroundHoverBandChecksAndScrollBar) {
  TKovaMenu* m = OpenMenu(10, 4);
  m->SetProp(PR_BORDERWIDTH, PropValue::Int(2));
  m->SetProp(PR_BORDERCOLOR, PropValue::Int(0x00FF00));  // green (0x00BBGGRR)
  m->SetProp(PR_COLOR, PropValue::Int(0x800000));        // navy
  m->SetProp(PR_HOVERCOLOR, PropValue::Int(0x0000FF));   // red
  m->SetProp(PR_MARGINX, PropValue::Int(4));
  m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
  m->SetProp(PR_CHECKSOURCE, PropValue::Str("check.vel"));
  m->SetChecked(1, true);
  m->SetChecked(2, true);
  Frame();
  // 2 + 4 + 8 (check) + 0 (labels) + 4 + 10 (scroll) + 2 wide, 2 + 64 + 2 high.
  ASSERT_EQ(m->Width(), 30);
  ASSERT_EQ(m->Height(), 68);
  // The rows start below the 2-pixel border, so row 1 spans y 18..33. y 21 is in it, and x 8 is in
  // the check column.
  MoveTo(8, 2 + kFont + 3);  // row 1
  ASSERT_EQ(m->HoverIndex(), 1);
  EXPECT_EQ(PixelAt(0, 0), 0x00FF00u);
  EXPECT_EQ(PixelAt(29, 67), 0x00FF00u);
  // x 3 is inside the margin (2..6), where only the background shows.
  EXPECT_EQ(PixelAt(3, 2 + 2), 0x000080u);          // background, row 0
  EXPECT_EQ(PixelAt(3, 2 + kFont + 2), 0xFF0000u);  // hover band, row 1
  // Checks: part 0 on row 2, part 1 (hovered) on row 1, at x 2 + 4, centred on the row.
  EXPECT_EQ(PixelAt(2 + 4, 2 + 2 * kFont + 4), 0x00FFFFu);
  EXPECT_EQ(PixelAt(2 + 4, 2 + kFont + 4), 0xFFFF00u);
  EXPECT_EQ(PixelAt(2 + 4, 2 + 4), 0x000080u);  // row 0 is not checked
  // The scroll bar at x 18..28: up, thumb (top 0: just below the up button), track, down.
  EXPECT_EQ(PixelAt(25, 2 + 5), kPartColours[0]);
  EXPECT_EQ(PixelAt(25, 2 + 15), kPartColours[6]);
  EXPECT_EQ(PixelAt(25, 2 + 40), kPartColours[4]);
  EXPECT_EQ(PixelAt(25, 2 + 60), kPartColours[2]);
  // Held down button: the pressed part.
  MoveTo(25, 2 + 60);
  Button(0, true);
  // While the down button is held it shows part 3, and part 2 again once released.
  EXPECT_EQ(PixelAt(25, 2 + 60), kPartColours[3]);
  Button(0, false);
  EXPECT_EQ(PixelAt(25, 2 + 60), kPartColours[2]);
}

TEST_F(Menu, FrameCellsTileAroundTheRows) {
  TKovaMenu* m = OpenMenu(3, 3);
  for (int i = 0; i < 9; ++i)
    m->SetProp(PR_BORDERSOURCETL + i, PropValue::Str("cell" + std::to_string(i) + ".vel"));
  // A margin of 10 on each side gives the rows an area 20 wide.
  m->SetProp(PR_MARGINX, PropValue::Int(10));
  Frame();
  // L 6, R 3, T 7, B 8: 6 + 20 + 3 wide, 7 + 48 + 8 high.
  ASSERT_EQ(m->Width(), 29);
  ASSERT_EQ(m->Height(), 63);
  // TL (5 × 6) sits in the inner corner of the 6 × 7 corner space, from x 1 and y 1. BR (2 × 2)
  // sits at the outer edge of the rows in its 3 × 8 space, at 26..28 and 55..57.
  EXPECT_EQ(m->CellRect(0), (Rect{kLeft + 1, kTop + 1, kLeft + 6, kTop + 7}));
  EXPECT_EQ(m->CellRect(4), (Rect{kLeft + 6, kTop + 7, kLeft + 26, kTop + 55}));
  EXPECT_EQ(m->CellRect(8), (Rect{kLeft + 26, kTop + 55, kLeft + 28, kTop + 57}));
  const auto grey = [](int i) { return 0x010101u * static_cast<uint32_t>(i + 1); };
  EXPECT_EQ(PixelAt(3, 3), grey(0));
  // (15, 2) is in the top edge, TC's 7-pixel row. (27, 30) is in CR, 26..28, and (15, 60) is in
  // BC's 8-pixel row from 55.
  EXPECT_EQ(PixelAt(15, 2), grey(1));
  EXPECT_EQ(PixelAt(15, 30), grey(4));
  EXPECT_EQ(PixelAt(27, 30), grey(5));
  EXPECT_EQ(PixelAt(15, 60), grey(7));
  EXPECT_EQ(PixelAt(0, 0), 0u);  // outside every cell
}

// ---- Saved records ----

struct SavedMenu {
  // Declared before the scene, the glyph manager is destroyed after it, so the pointer the scene
  // keeps stays valid for the scene's whole life.
  TFontPixelManager glyphs;
  std::vector<std::pair<std::string, int32_t>> chosen;
  TextScene scene{320, 240};
  SavedMenu() {
    Furnish(scene, &chosen);
    scene.services.glyphs = &glyphs;
  }
};

// Builds a menu whose settings are mostly not their defaults, opens it at once, clears its
// records, runs one 16 ms update and returns the saved scene. Bounds of 0 × 0 leave the size to
// the layout.
Bytes SavedScene(TextScene& scene) {
  auto* m = dynamic_cast<TKovaMenu*>(scene.CreateByType(LT_MENU));
  m->SetParent(&scene.ActiveScreen());
  m->SetName("m");
  m->SetBounds(kLeft, kTop, 0, 0);
  for (int i = 0; i < 9; ++i)
    m->SetProp(PR_BORDERSOURCETL + i, PropValue::Str("cell" + std::to_string(i) + ".vel"));
  m->SetProp(PR_BORDERHALIGNC, PropValue::Int(1));
  m->SetProp(PR_BORDERVALIGNR, PropValue::Int(2));
  m->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
  m->SetProp(PR_CHECKSOURCE, PropValue::Str("check.vel"));
  m->SetProp(PR_TEXT, PropValue::Str("one\r\ntwo\r\nthree\r\nfour\r\nfive"));
  m->SetProp(PR_ROWCOUNT, PropValue::Int(3));
  m->SetProp(PR_FONTHEIGHT, PropValue::Int(18));
  m->SetProp(PR_FONTHOVERCOLOR, PropValue::Int(0x00FFFF));
  m->SetProp(PR_FONTBORDER, PropValue::Int(1));
  m->SetProp(PR_DELAY, PropValue::Int(250));
  m->SetProp(PR_HOVERCOLOR, PropValue::Int(0x303030));
  m->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  m->SetProp(PR_ONSELECT, PropValue::Str("sel.ksb"));
  m->SetProp(PR_ONCLOSED, PropValue::Str("closed.ksb"));
  m->SetProp(PR_ONMAPIN, PropValue::Str("in.ksb"));
  // Five rows with three shown: top 2 is the last page.
  m->SetProp(PR_TOPINDEX, PropValue::Int(2));
  // Rows 0 and 2 are set false explicitly, so all three check states are written.
  m->SetChecked(0, false);
  m->SetChecked(1, true);
  m->SetChecked(2, false);
  m->SetPlayState(TKovaObject::kPlayNow);
  scene.Events().Clear();
  scene.SetFrameDelta(16);
  scene.Update();
  return test::SaveScene(scene);
}

TEST(MenuRecords, SaveLoadSaveIsByteIdenticalAndRestoresChecks) {
  SavedMenu first, second;
  const Bytes saved = SavedScene(first.scene);
  test::LoadScene(second.scene, saved);
  auto* m = dynamic_cast<TKovaMenu*>(second.scene.FindObjectByName("m"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->RowTotal(), 5);
  EXPECT_FALSE(m->GetChecked(0));
  EXPECT_TRUE(m->GetChecked(1));
  EXPECT_FALSE(m->GetChecked(2));
  EXPECT_EQ(m->TopIndex(), 2);
  EXPECT_EQ(m->PlayState(), TKovaObject::kPlayNow);
  EXPECT_EQ(m->GetProp(PR_DELAY).i, 250);
  EXPECT_EQ(m->GetProp(PR_BORDERVALIGNR).i, 2);
  // Cell 8 is the 2 × 2 picture, restored from its name on load.
  EXPECT_EQ(m->CellSize(8), (Point{2, 2}));
  EXPECT_EQ(m->ScrollPartWidth(), 10);
  EXPECT_EQ(m->CheckPartWidth(), 8);
  // Saving what was loaded must give the very same bytes.
  EXPECT_EQ(test::SaveScene(second.scene), saved);
  // And the same through a scene without glyphs: the font settings survive as they were.
  SavedMenu third;
  third.scene.services.glyphs = nullptr;
  test::LoadScene(third.scene, saved);
  SavedMenu fourth;
  test::LoadScene(fourth.scene, test::SaveScene(third.scene));
  EXPECT_EQ(test::SaveScene(fourth.scene), saved);
}

TEST(MenuRecords, ClosedMenusStayClosedAfterLoading) {
  SavedMenu first, second;
  auto* m = dynamic_cast<TKovaMenu*>(first.scene.CreateByType(LT_MENU));
  m->SetParent(&first.scene.ActiveScreen());
  m->SetName("m");
  m->SetProp(PR_TEXT, PropValue::Str("a\r\nb"));
  m->SetProp(PR_ROWCOUNT, PropValue::Int(2));
  first.scene.Update();
  // The closed state and a height of 0 are set after the update, so the saved menu is already
  // closed.
  m->SetPlayState(TKovaObject::kPlayStopped);  // already closed: stays at height 0
  m->SetHeight(0);
  const Bytes saved = test::SaveScene(first.scene);
  test::LoadScene(second.scene, saved);
  auto* loaded = dynamic_cast<TKovaMenu*>(second.scene.FindObjectByName("m"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Height(), 0);
  EXPECT_EQ(test::SaveScene(second.scene), saved);
}

TEST(MenuRecords, DamagedRecordsFailCleanly) {
  SavedMenu first;
  const Bytes saved = SavedScene(first.scene);
  int failures = 0;
  // Every cut is shorter than the record. The cuts number ceil(size / 7): a size of 50 gives 0, 7,
  // …, 49, eight cuts, which is (50 + 6) / 7.
  for (size_t cut = 0; cut < saved.size(); cut += 7) {
    SavedMenu target;
    const Bytes part(saved.begin(), saved.begin() + static_cast<ptrdiff_t>(cut));
    try {
      test::LoadScene(target.scene, part);
    } catch (const Error&) {
      ++failures;
      // The scene stays as it was: nothing half-loaded.
      EXPECT_EQ(target.scene.FindObjectByName("m"), nullptr);
    }
  }
  // Every cut prefix must throw Error. Any load that succeeds lowers the count.
  EXPECT_EQ(failures, static_cast<int>((saved.size() + 6) / 7));
}

// With KOVA_WRITE_MENU_SEEDS=DIR set, also leaves saved scenes with menus in DIR as seeds for
// the scene-records harness (a leading byte 34 selects data version 134 there). Their pictures
// carry the names of the harness's files.
TEST(MenuRecords, SeedsForFuzzing) {
  const auto seed = [](bool closing) {
    SavedMenu s;
    // These files are put in the store under the given names. The cell list below also uses an
    // empty name and one that names no stored file.
    s.scene.files.Put("a.vel", MakeVel(5, 4, {10, 20, 30}, 0x102030));
    s.scene.files.Put("k.vel", MakeVel(5, 4, {10}, 0x203040));
    s.scene.files.Put("p.vel", StripVel(2, 8, {1, 2, 3, 4, 5, 6, 7}));
    auto* m = dynamic_cast<TKovaMenu*>(s.scene.CreateByType(LT_MENU));
    m->SetParent(&s.scene.ActiveScreen());
    m->SetName("m");
    m->SetBounds(4, 3, 0, 0);
    const char* cells[9] = {"a.vel", "k.vel", "a.vel", "p.vel",      "",
                            "p.vel", "k.vel", "a.vel", "missing.vel"};
    for (int i = 0; i < 9; ++i)
      m->SetProp(PR_BORDERSOURCETL + i, PropValue::Str(cells[i]));
    m->SetProp(PR_SCROLLSOURCE, PropValue::Str("p.vel"));
    m->SetProp(PR_CHECKSOURCE, PropValue::Str("k.vel"));
    m->SetProp(PR_TEXT, PropValue::Str("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix"));
    m->SetProp(PR_ROWCOUNT, PropValue::Int(3));
    m->SetProp(PR_FONTHEIGHT, PropValue::Int(8));
    m->SetProp(PR_LINESPACE, PropValue::Int(2));
    m->SetProp(PR_MARGINY, PropValue::Int(1));
    m->SetProp(PR_HOVERCOLOR, PropValue::Int(0x404040));
    m->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
    m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
    m->SetProp(PR_DELAY, PropValue::Int(40));
    m->SetProp(PR_ONSELECT, PropValue::Str("sel.ksb"));
    m->SetProp(PR_ONCLOSED, PropValue::Str("closed.ksb"));
    m->SetChecked(1, true);
    m->SetChecked(4, true);
    m->SetPlayState(TKovaObject::kPlayFadeIn);
    s.scene.SetFrameDelta(16);
    // Four 16 ms updates against a 40 ms delay. The closing seed then starts fading out before the
    // last update.
    for (int i = 0; i < 4; ++i)
      s.scene.Update();
    if (closing) m->SetPlayState(TKovaObject::kPlayFadeOut);
    s.scene.Update();
    Bytes b = test::SaveScene(s.scene);
    // The leading byte is for the harness only, so the round trip below loads the bytes after it.
    b.insert(b.begin(), 34);
    return b;
  };
  // Without the variable the seeds are still built and loaded, but no file is written.
  const char* dir = std::getenv("KOVA_WRITE_MENU_SEEDS");
  for (bool closing : {false, true}) {
    const Bytes data = seed(closing);
    SavedMenu back;
    EXPECT_NO_THROW(test::LoadScene(back.scene, Bytes(data.begin() + 1, data.end())));
    EXPECT_NE(back.scene.FindObjectByName("m"), nullptr);
    if (!dir) continue;
    std::ofstream(std::filesystem::path(dir) / (closing ? "menu_closing.bin" : "menu_opening.bin"),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }
}

}  // namespace
}  // namespace kova
