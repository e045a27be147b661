// Labels: proportional lines, natural and zoomed sizes, alignment, drawing and the saved record.
#include "text/label.h"

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "text/font_pixels.h"
#include "text/text_scene.h"

namespace kova {
namespace {

using test::TextScene;

// Each fixture owns its glyph manager and scene; the scene's services point at the manager before
// the label is added, so the label can measure with it. The label is named "name", with font
// height 20 and white text.
struct LabelFixture {
  TFontPixelManager glyphs;
  TextScene scene;
  TKovaLabel* label = nullptr;
  LabelFixture() {
    scene.services.glyphs = &glyphs;
    label = scene.Add<TKovaLabel>("name");
    label->SetProp(PR_FONTHEIGHT, PropValue::Int(20));
    label->SetProp(PR_FONTCOLOR, PropValue::Int(0xFFFFFF));
  }
};

// The x of the first inked column of rows top..bottom of the label's mask, or -1.
int32_t FirstInk(const TKovaLabel& l, int32_t top, int32_t bottom) {
  // Scans columns left to right and, within each, rows top..bottom clipped to the mask height, so
  // the first nonzero coverage found is the leftmost inked column.
  const TDIBX& m = l.MaskAtlas();
  for (int32_t x = 0; x < m.Width(); ++x)
    for (int32_t y = top; y < bottom && y < m.Height(); ++y)
      if (m.GetPixel(x, y) != 0) return x;
  return -1;
}

TEST(Label, SizeFollowsTheLinesAndTheZoom) {
  LabelFixture f;
  f.label->SetProp(PR_TEXT, PropValue::Str("iii\r\nWWWW"));
  const int32_t w = f.label->NaturalWidth();
  EXPECT_GT(w, 0);
  EXPECT_EQ(f.label->NaturalHeight(), 2 * 20);
  EXPECT_EQ(f.label->Width(), w);
  f.label->SetProp(PR_LINESPACE, PropValue::Int(4));
  EXPECT_EQ(f.label->NaturalHeight(), 2 * 24);
  // Zoom is in 256ths: 512 doubles the width to w * 2, and 128 halves the height from 48 to 24.
  f.label->SetProp(PR_ZOOMX, PropValue::Int(512));
  f.label->SetProp(PR_ZOOMY, PropValue::Int(128));
  EXPECT_EQ(f.label->Width(), w * 2);
  EXPECT_EQ(f.label->Height(), 2 * 24 / 2);
  // Proportional: narrow letters take less room than wide ones.
  LabelFixture g;
  g.label->SetProp(PR_TEXT, PropValue::Str("iiii"));
  LabelFixture h;
  h.label->SetProp(PR_TEXT, PropValue::Str("WWWW"));
  EXPECT_LT(g.label->NaturalWidth(), h.label->NaturalWidth());
}

TEST(Label, LinesAlignInsideTheWidestLine) {
  struct Case {
    int32_t align;
    bool shifted;  // the short second line starts right of the long first one
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    LabelFixture f;
    f.label->SetProp(PR_HALIGN, PropValue::Int(c.align));
    f.label->SetProp(PR_TEXT, PropValue::Str(cp932::FromUtf8("あいうえお\r\nあ").value_or("")));
    // With height 20, rows 0..20 hold the first line and rows 20..40 the second.
    const int32_t first = FirstInk(*f.label, 0, 20), second = FirstInk(*f.label, 20, 40);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Align 0 starts both lines at the same column; 1 and 2 push the short line right by more than
    // 10 pixels.
    EXPECT_EQ(second > first + 10, c.shifted) << c.align;
  }
}

// The brightest red channel drawn.
uint32_t MaxRed(const TDIBX& screen) {
  uint32_t best = 0;
  for (int32_t y = 0; y < screen.Height(); ++y)
    for (int32_t x = 0; x < screen.Width(); ++x)
      best = std::max(best, screen.GetPixel(x, y) >> 16 & 0xFF);
  return best;
}

TEST(Label, DrawsInTheFontColourOnlyWithTextAndOpacity) {
  LabelFixture f;
  TDIBX screen(200, 60, 32);
  screen.Fill(0);
  f.label->Draw(screen);  // no text yet
  EXPECT_EQ(MaxRed(screen), 0u);
  f.label->SetProp(PR_TEXT, PropValue::Str("\x81\xA1"));  // a full square
  f.label->Draw(screen);
  // Full coverage in white must drive the red channel to nearly 255.
  EXPECT_GE(MaxRed(screen), 250u);
  struct Case {
    int32_t alpha;
    uint32_t low, high;
  };
  // Half opacity blends; 384 adds at half strength.
  for (const Case c : {Case{0, 0, 0}, Case{128, 100, 160}, Case{384, 100, 160}}) {
    screen.Fill(0);
    f.label->SetProp(PR_ALPHA, PropValue::Int(c.alpha));
    f.label->Draw(screen);
    const uint32_t red = MaxRed(screen);
    EXPECT_TRUE(red >= c.low && red <= c.high) << c.alpha << ": " << red;
  }
}

TEST(Label, SavedRecordRoundTrips) {
  LabelFixture f;
  f.label->SetProp(PR_TEXT, PropValue::Str("ab\r\ncd"));
  f.label->SetProp(PR_HALIGN, PropValue::Int(2));
  f.label->SetProp(PR_ANGLE, PropValue::Int(32));
  f.label->SetProp(PR_ZOOMY, PropValue::Int(300));
  f.label->SetProp(PR_ONIDLE, PropValue::Str("idle"));
  // The scene is saved, loaded into a fresh fixture and saved again, and the second save must
  // equal the first byte for byte.
  const Bytes saved = test::SaveScene(f.scene);
  LabelFixture g;
  test::LoadScene(g.scene, saved);
  auto* l = dynamic_cast<TKovaLabel*>(g.scene.FindObjectByName("name"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Text(), "ab\r\ncd");
  EXPECT_EQ(l->NaturalWidth(), f.label->NaturalWidth());
  EXPECT_EQ(l->Height(), f.label->Height());
  EXPECT_EQ(l->GetProp(PR_ONIDLE).s, "idle");
  EXPECT_EQ(test::SaveScene(g.scene), saved);
}

}  // namespace
}  // namespace kova
