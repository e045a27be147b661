/*
 * Tests a label list that measures, renders and draws text labels through one shared glyph
 * manager, and that saves and loads its font settings. A single TFontPixelManager is built once
 * per suite and reached through G(). Each test builds a TNxLabelList over it, sets a LabelFont,
 * adds labels with Add() and then measures, renders or draws them onto a target bitmap. Expected
 * sizes come from the same manager's metrics and ABC widths, so the tests check the list's
 * arithmetic rather than fixed pixel counts. The saved-form tests write a font, read it back at a
 * given version, and check its size, the defaults used for older versions and the errors raised on
 * damaged data.
 */
#include "text/label_list.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

const std::string kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const std::string kHiragana = "\x82\xa0\x82\xa2";                                 // あい

class LabelList : public ::testing::Test {
 protected:
  // The manager lives for the whole suite, so glyph data is built once and not once per test;
  // TearDownTestSuite deletes it and nulls the pointer.
  static void SetUpTestSuite() { glyphs_ = new TFontPixelManager(); }
  static void TearDownTestSuite() {
    delete glyphs_;
    glyphs_ = nullptr;
  }
  TFontPixelManager& G() { return *glyphs_; }
  // Only the name and size are set; every other field keeps its LabelFont default.
  LabelFont Gothic(int32_t size = 24) {
    LabelFont f;
    f.fontName = kGothic;
    f.fontSize = size;
    return f;
  }

 private:
  static TFontPixelManager* glyphs_;
};
TFontPixelManager* LabelList::glyphs_ = nullptr;

TEST_F(LabelList, MeasuresWithBorderAndShadow) {
  // Two cases: an undecorated font, and border 2 with shadow 1.
  for (auto [border, shadow] : {std::pair{0, 0}, std::pair{2, 1}}) {
    TNxLabelList list(G());
    LabelFont f = Gothic();
    f.borderWidth = border;
    f.shadowOffset = shadow;
    list.SetFont(f);
    TNxLabelDIB& ascii = list.Add();
    ascii.SetText("AB");
    TNxLabelDIB& wide = list.Add();
    wide.SetText(kHiragana);
    list.Measure();
    // The border widens both sides and the shadow one side, so for (2, 1) every cell and the line
    // height grow by 2 * 2 + 1 = 5.
    const int32_t extra = 2 * border + shadow;
    const FontMetrics m = G().Metrics(kGothic, 0, 24);
    EXPECT_EQ(ascii.Height(), m.textHeight + extra);
    // The monospaced face: 12 per single byte, 24 per double byte, B + A + C of each.
    const AbcWidths b = G().Abc('B', kGothic, 0, 24);
    // Only the last character uses A + B + max(0, C); an inner character keeps its plain cell
    // width.
    EXPECT_EQ(ascii.CharWidths(),
              (std::vector<int32_t>{12 + extra, b.a + b.b + std::max(0, b.c) + extra}));
    EXPECT_EQ(wide.CharWidths().at(0), 24 + extra);
    // A label's width is the sum of its character widths.
    EXPECT_EQ(wide.Width(), wide.CharWidths()[0] + wide.CharWidths()[1]);
    // MaxWidth is the largest width over all labels in the list.
    EXPECT_EQ(list.MaxWidth(), std::max(ascii.Width(), wide.Width()));
  }
}

// A character whose last-position width drops its negative C keeps its whole advance where
// it is not last, whichever label was measured first.
TEST_F(LabelList, LastCharacterDoesNotChangeOtherLabelsWidths) {
  LabelFont f = Gothic();
  f.flags = kStyleItalic;
  uint16_t leaning = 0;
  // Finds the first italic letter whose C width is negative; the test needs one to tell the
  // last-position width apart from the inner one.
  for (char ch : std::string("fTlVWY7")) {
    if (G().Abc(static_cast<uint8_t>(ch), kGothic, kStyleItalic, 24).c < 0) {
      leaning = static_cast<uint8_t>(ch);
      break;
    }
  }
  ASSERT_NE(leaning, 0) << "no italic letter with a negative C";
  const AbcWidths w = G().Abc(leaning, kGothic, kStyleItalic, 24);
  const std::string ch(1, static_cast<char>(leaning));
  TNxLabelList list(G());
  list.SetFont(f);
  list.Add().SetText("a" + ch);  // measured first: the character last
  list.Add().SetText(ch + "a");  // then inner
  list.Add().SetText(ch + ch);
  list.Measure();
  // As the last character the negative C is dropped: width a + b.
  EXPECT_EQ(list.Label(0).CharWidths()[1], w.a + w.b);
  // As an inner character the whole advance a + b + c is kept, even though label 0, measured
  // earlier, held the same character in last position.
  EXPECT_EQ(list.Label(1).CharWidths()[0], w.a + w.b + w.c);
  EXPECT_EQ(list.Label(2).CharWidths(), (std::vector<int32_t>{w.a + w.b + w.c, w.a + w.b}));
}

TEST_F(LabelList, TextChangesMarkDirty) {
  TNxLabelList list(G());
  TDIBX screen(64, 32, 32);
  list.SetTarget(&screen);
  list.SetFont(Gothic(12));
  TNxLabelDIB& l = list.Add();
  l.SetText("Hi");
  // Changing text flags the list as needing a measure before anything is drawn.
  EXPECT_TRUE(list.NeedsMeasure());
  // Draw measures and renders on demand and leaves the label clean.
  l.Draw(0, 0);
  EXPECT_FALSE(l.Dirty());
  // Setting the same text again does not mark the label dirty; only a real change does.
  l.SetText("Hi");
  EXPECT_FALSE(l.Dirty());
  l.SetText("Ho");
  EXPECT_TRUE(l.Dirty());
  l.Render();
  // MarkAllDirty marks labels again even after Render has cleared them.
  list.MarkAllDirty();
  EXPECT_TRUE(l.Dirty());
}

TEST_F(LabelList, RendersAndDrawsPlainText) {
  TNxLabelList list(G());
  TDIBX screen(80, 40, 32);
  list.SetTarget(&screen);
  LabelFont f = Gothic();
  f.textColor = MakeColorRef(0x10, 0x20, 0x30);
  list.SetFont(f);
  TNxLabelDIB& l = list.Add();
  l.SetText(kHiragana);
  l.Draw(5, 3);
  EXPECT_EQ(l.Mask().Width(), l.Width());
  EXPECT_EQ(l.Mask().Height(), l.Height());
  // The mask holds 8-bit coverage, and the colour bitmap matches the 32-bit target.
  EXPECT_EQ(l.Mask().BitCount(), 8);
  EXPECT_EQ(l.Colour().BitCount(), 32);
  // Every fully covered mask pixel shows the text colour on the screen, shifted by (5, 3)
  // (within the screen bitmap's 255 × 255 >> 8 weighting).
  int32_t full = 0;
  for (int32_t y = 0; y < l.Height(); ++y) {
    for (int32_t x = 0; x < l.Width(); ++x) {
      // Only fully covered pixels are compared, because edge pixels are blended with the
      // background.
      if (l.Mask().GetPixel(x, y) != 255) continue;
      ++full;
      const uint32_t p = screen.GetPixel(x + 5, y + 3);
      // Each of the low three bytes must be within 1 of the matching byte of 0x102030.
      for (int shift : {0, 8, 16})
        ASSERT_NEAR((p >> shift) & 0xFF, (0x102030u >> shift) & 0xFF, 1) << x << "," << y;
    }
  }
  // Requiring a minimum count makes sure the comparison loop actually checked pixels.
  EXPECT_GT(full, 20);
  // (2, 2) lies above and left of the draw origin (5, 3), so it stays at the background value 0.
  EXPECT_EQ(screen.GetPixel(2, 2), 0u);
  // Half alpha blends instead.
  TDIBX half(80, 40, 32);
  list.SetTarget(&half);
  // With alpha 128, some pixel must end up neither background nor the full text colour.
  f.alpha = 128;
  list.SetFont(f);
  list.Label(0).Draw(5, 3);
  bool blended = false;
  for (int32_t y = 0; y < 40 && !blended; ++y)
    for (int32_t x = 0; x < 80 && !blended; ++x)
      blended = half.GetPixel(x, y) != 0 && half.GetPixel(x, y) != 0x102030u;
  EXPECT_TRUE(blended);
}

TEST_F(LabelList, OutlinedTextDrawsFromTheColourBitmap) {
  TNxLabelList list(G());
  TDIBX screen(80, 40, 32);
  list.SetTarget(&screen);
  LabelFont f = Gothic();
  f.borderWidth = 2;
  f.borderColor = MakeColorRef(0, 0, 0xFF);
  f.textColor = MakeColorRef(0xFF, 0xFF, 0xFF);
  f.flags = kStyleUnderline;
  list.SetFont(f);
  TNxLabelDIB& l = list.Add();
  l.SetText("x");
  l.Draw(0, 0);
  bool sawBorder = false;
  bool sawText = false;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      // Exact border and exact text colours must both appear; one 8-bit mask alone carries a
      // single colour, so two colours come from the colour bitmap.
      sawBorder |= screen.GetPixel(x, y) == 0x0000FFu;
      sawText |= screen.GetPixel(x, y) == 0xFFFFFFu;
    }
  }
  EXPECT_TRUE(sawBorder);
  EXPECT_TRUE(sawText);
  // The underline runs along the whole label inside its outline.
  const int32_t row = 24 - 1 + 2;  // thickness ≥ 1, at the cell bottom shifted by the border
  // Columns 2 and Width - 3 lie just inside the 2-pixel border on each side, so the underline
  // spans the label.
  EXPECT_EQ(l.Mask().GetPixel(2, row), 255u);
  EXPECT_EQ(l.Mask().GetPixel(l.Width() - 3, row), 255u);
}

// The colour bitmap's depth follows the current target and is rebuilt when the target changes
// between draws.
TEST_F(LabelList, TargetDepthDecidesTheColourBitmap) {
  TNxLabelList list(G());
  TDIBX screen8(40, 40, 8);
  list.SetTarget(&screen8);
  list.SetFont(Gothic(12));
  TNxLabelDIB& l = list.Add();
  l.SetText("A");
  l.Draw(0, 0);
  EXPECT_EQ(l.Colour().BitCount(), 8);
  TDIBX screen32(40, 40, 32);
  list.SetTarget(&screen32);
  l.Draw(0, 0);
  EXPECT_EQ(l.Colour().BitCount(), 32);
}

TEST_F(LabelList, EmptyLabelsAndNoTarget) {
  TNxLabelList list(G());
  TNxLabelDIB& l = list.Add();
  l.Draw(0, 0);  // no target: nothing to draw on
  list.Measure();
  // A label with no text measures to zero width.
  EXPECT_EQ(l.Width(), 0);
  TDIBX screen(8, 8, 32);
  list.SetTarget(&screen);
  l.Draw(0, 0);
  // Drawing an empty label leaves the target untouched.
  EXPECT_EQ(screen.GetPixel(0, 0), 0u);
  list.Delete(5);  // out of range: ignored
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0u);
}

// Every field is set away from its default, so a round trip that drops any field fails the
// comparison.
LabelFont Sample() {
  LabelFont f;
  f.quality = 2;
  f.borderWidth = 3;
  f.alpha = 200;
  f.fontSize = 18;
  f.fontName = "MS Mincho";
  f.textColor = 0x123456;
  f.borderColor = -1;
  f.flags = kStyleBold | kStyleUnderline;
  f.shadowOffset = 2;
  f.shadowColor = 0x00FF00;
  return f;
}

TEST_F(LabelList, SavedFormRoundTrips) {
  TNxLabelList list(G());
  list.SetFont(Sample());
  ByteWriter w;
  list.Save(w);
  const Bytes data = w.Take();
  // The 9 bytes are the font name; the final 2 * 4 bytes are the shadow fields, which older saves
  // lack.
  EXPECT_EQ(data.size(), 4 * 4 + 4 + 9 + 2 * 4 + 1 + kMetricsRecordSize + 2 * 4);
  // The metrics record is filled from the face.
  ByteReader metrics(data, "list");
  metrics.Skip(4 * 4 + 4 + 9 + 2 * 4 + 1);
  // The metrics record begins with its own size, followed by the text height taken from the face's
  // metrics.
  EXPECT_EQ(metrics.U32(), kMetricsRecordSize);
  EXPECT_EQ(metrics.I32(), G().Metrics("MS Mincho", kStyleBold | kStyleUnderline, 18).textHeight);

  TNxLabelList back(G());
  ByteReader r(data, "list");
  // Read at version 134, a version at which the shadow fields are present.
  back.Load(r, 134);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back.Font(), Sample());
  // A loaded list must be measured again before it is drawn.
  EXPECT_TRUE(back.NeedsMeasure());
}

// Version 108 maps the stored quality (0 and 1 become 0, while 2 and 7 become 3), from 109 on the
// stored value is kept, and shadow fields exist from 122.
TEST_F(LabelList, OldVersionsOfTheSavedForm) {
  struct Case {
    int32_t version;
    int32_t storedQuality;
    int32_t wantQuality;
    bool hasShadow;
  } cases[] = {
      {108, 0, 0, false}, {108, 1, 0, false}, {108, 2, 3, false}, {108, 7, 3, false},
      {109, 1, 1, false}, {121, 2, 2, false}, {122, 3, 3, true},  {134, 0, 0, true},
  };
  for (const Case& c : cases) {
    LabelFont f = Sample();
    f.quality = c.storedQuality;
    ByteWriter w;
    // Empty metrics are written because only the font fields are checked here.
    f.Write(w, FontMetrics{});
    Bytes data = w.Take();
    if (!c.hasShadow) data.resize(data.size() - 8);  // older saves end before the shadow
    ByteReader r(data, "old");
    const LabelFont got = LabelFont::Read(r, c.version);
    EXPECT_TRUE(r.AtEnd()) << c.version;
    EXPECT_EQ(got.quality, c.wantQuality) << c.version << " " << c.storedQuality;
    // A save that ends before the shadow reads it as offset 0.
    EXPECT_EQ(got.shadowOffset, c.hasShadow ? 2 : 0) << c.version;
    EXPECT_EQ(got.fontName, "MS Mincho");
  }
}

TEST_F(LabelList, DamagedSavedFormsAreRefused) {
  ByteWriter w;
  Sample().Write(w, FontMetrics{});
  const Bytes good = w.Take();
  // Cut anywhere before the end: a format error naming the data.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{17}, size_t{30}, good.size() - 1}) {
    // Keeps only the first cut bytes, so the read runs out partway through a field.
    const Bytes part(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    ByteReader r(part, "cut");
    EXPECT_THROW(LabelFont::Read(r, 134), FormatError) << cut;
  }
  // A name length past the end.
  Bytes longName = good;
  // Overwrites bytes of the name length that follows the four 4-byte fields at offset 16, making
  // it claim far more bytes than remain.
  longName[16] = 0xFF;
  longName[19] = 0x7F;
  ByteReader r(longName, "long");
  EXPECT_THROW(LabelFont::Read(r, 134), FormatError);
}

}  // namespace
}  // namespace kova
