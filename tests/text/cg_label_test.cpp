// Bitmap-font labels: cells by map text, size, alignment, drawing and the saved record.
#include "text/cg_label.h"

#include <gtest/gtest.h>

#include "gfx/dibx.h"
#include "text/text_scene.h"

namespace kova {
namespace {

using test::TextScene;

// Eight cells of 4 x 3 pixels in a 2-row grid; cell n is filled with colour n + 1.
Bytes CellGrid() {
  return test::MakeVel(16, 6, {100}, 0, [](TVellFrame& f, int) {
    for (uint32_t n = 0; n < 8; ++n) {
      const int32_t x = static_cast<int32_t>(n % 4) * 4, y = static_cast<int32_t>(n / 4) * 3;
      f.picture.FillRect({x, y, x + 4, y + 3}, n + 1);
    }
  });
}

TKovaCGLabel* NewLabel(TextScene& s, const std::string& text, int32_t align = 0) {
  s.files.Put("font.vel", CellGrid());
  auto* l = s.Add<TKovaCGLabel>("digits");
  l->SetProp(PR_SOURCE, PropValue::Str("font.vel"));
  l->SetProp(PR_GLYPHWIDTH, PropValue::Int(4));
  l->SetProp(PR_GLYPHHEIGHT, PropValue::Int(3));
  l->SetProp(PR_LINESPACE, PropValue::Int(1));
  // The last cell is a double-byte character (full-width A, 0x82 0x60).
  l->SetProp(PR_MAPTEXT, PropValue::Str("0123456\x82\x60"));
  l->SetProp(PR_HALIGN, PropValue::Int(align));
  l->SetProp(PR_TEXT, PropValue::Str(text));
  return l;
}

TEST(CGLabel, CellsFollowTheMapTextAndSkipUnknownCharacters) {
  TextScene s;
  auto* l = NewLabel(s, "12x\x82\x60\r\n6");
  ASSERT_EQ(l->Lines().size(), 2u);
  EXPECT_EQ(l->Lines()[0], (std::vector<int32_t>{1, 2, 7}));
  EXPECT_EQ(l->Lines()[1], (std::vector<int32_t>{6}));
  EXPECT_EQ(l->Width(), 12);       // three cells on the longest line
  EXPECT_EQ(l->Height(), 3 + 1 + 3);  // two lines and one line space
  l->SetProp(PR_WIDTH, PropValue::Int(99));
  EXPECT_EQ(l->Width(), 12);  // the text decides the size
}

TEST(CGLabel, LinesAlignAndCellsDraw) {
  struct Case {
    int32_t align;
    int32_t secondLineX;  // where cell 6 of the short line lands
  };
  for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 8}}) {
    TextScene s;
    auto* l = NewLabel(s, "012\r\n6", c.align);
    l->SetProp(PR_LEFT, PropValue::Int(2));
    l->SetProp(PR_TOP, PropValue::Int(1));
    TDIBX screen(40, 20);
    screen.Fill(0xFFFFFF);
    l->Draw(screen);
    EXPECT_EQ(screen.GetPixel(2, 1), 1u);       // cell 0
    EXPECT_EQ(screen.GetPixel(2 + 8 + 3, 3), 3u);  // last pixel of cell 2
    EXPECT_EQ(screen.GetPixel(2 + c.secondLineX, 1 + 4), 7u) << c.align;
    EXPECT_EQ(screen.GetPixel(2 + c.secondLineX + 4, 1 + 4), 0xFFFFFFu);  // one cell only
    EXPECT_EQ(screen.GetPixel(14, 1), 0xFFFFFFu);  // nothing right of the label
  }
}

TEST(CGLabel, CellSizesAreAtLeastOnePixel) {
  TextScene s;
  auto* l = NewLabel(s, "01");
  l->SetProp(PR_GLYPHWIDTH, PropValue::Int(0));
  l->SetProp(PR_GLYPHHEIGHT, PropValue::Int(-3));
  EXPECT_EQ(l->GetProp(PR_GLYPHWIDTH).i, 1);
  EXPECT_EQ(l->GetProp(PR_GLYPHHEIGHT).i, 1);
  EXPECT_EQ(l->Width(), 2);
  TDIBX screen(8, 8);
  l->Draw(screen);  // a 1 x 1 grid over a 16 x 6 picture draws without leaving it
}

TEST(CGLabel, SavedRecordRoundTrips) {
  TextScene s;
  auto* l = NewLabel(s, "0\x82\x60", 1);
  l->SetProp(PR_ONIDLE, PropValue::Str("idle"));
  l->SetProp(PR_ALPHA, PropValue::Int(300));
  const Bytes saved = test::SaveScene(s);
  TextScene t;
  t.files.Put("font.vel", CellGrid());
  test::LoadScene(t, saved);
  auto* m = dynamic_cast<TKovaCGLabel*>(t.FindObjectByName("digits"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Lines(), l->Lines());
  EXPECT_EQ(m->Width(), 8);
  EXPECT_EQ(m->GetProp(PR_ORIGWIDTH).i, 16);  // the source was loaded again
  EXPECT_EQ(m->GetProp(PR_ONIDLE).s, "idle");
  EXPECT_EQ(test::SaveScene(t), saved);

}

}  // namespace
}  // namespace kova
