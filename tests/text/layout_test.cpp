// Text layout: line breaking, rows, pages, alignment and hit testing.
#include <gtest/gtest.h>

#include "common/cp932.h"
#include "text/layout.h"
#include "text/nxword.h"

namespace kova {
namespace {

std::string Sj(std::string_view utf8) {
  return *cp932::FromUtf8(utf8);
}

struct Laid {
  TNxWord doc;
  explicit Laid(std::string_view utf8, int32_t width = 0, int32_t height = 0, int32_t size = 10) {
    doc.settings.width = width;
    doc.settings.height = height;
    doc.settings.fontSize = size;
    doc.imageSize = [](const std::string& p) -> std::pair<int32_t, int32_t> {
      if (p == "big") return {48, 48};
      if (p == "c20") return {20, 20};
      return {0, 0};
    };
    doc.SetText(Sj(utf8));
    LayoutDocument(doc);
  }
  // The rows as text: pages separated by '|', rows by '/'; only characters are shown.
  std::string Rows() const {
    std::string out;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
      if (p) out += '|';
      for (int r = 0; r < doc.pages[p]->RowCount(); ++r) {
        if (r) out += '/';
        for (TWdGlyph* g : doc.pages[p]->Row(r)->Children()) {
          if (g->Type() == GlyphType::kChar) out += cp932::ToUtf8(static_cast<TWdChar*>(g)->Text());
          if (g->Type() == GlyphType::kSpace) out += '_';
        }
      }
    }
    return out;
  }
  const TWdRow& Row(int page, int row) const { return *doc.pages[page]->Row(row); }
};

TEST(Layout, LineBreaking) {
  struct Case {
    const char* text;
    int32_t width;
    const char* rows;
  } cases[] = {
      {"aaa bbb", 50, "aaa /bbb"},
      {"aaa bbb", 30, "aaa /bbb"},  // the space hangs at the end of the row
      {"ab cd ef", 60, "ab cd /ef"},
      {"あいう。", 30, "あい/う。"},  // 。 never starts a row
      {"あい「う", 30, "あい/「う"},  // 「 goes with the character after it
      {"あいうえ", 30, "あいう/え"},
      {"あ<NOBR>いう</NOBR>", 20, "あ/いう"},
      {"あ<RUBY VALUE=x>いう</RUBY>", 20, "あ/いう"},  // a ruby group stays together
      {"あい<BR>う", 0, "あい/う"},
      {"abcdefgh", 20, "abcdefgh"},  // wider than the area: placed anyway
      {"あいうえお", 0, "あいうえお"},
  };
  for (const Case& c : cases) {
    Laid l(c.text, c.width);
    EXPECT_EQ(l.Rows(), c.rows) << c.text << " at " << c.width;
  }
}

TEST(Layout, BreakPermission) {
  TNxWord d;
  d.SetText(Sj("a b。<NOBR>xy</NOBR>"));
  auto g = [&](int i) { return d.Glyph(i); };
  EXPECT_FALSE(BreakAllowed(g(0), *g(1)));  // a space after a non-space hangs
  EXPECT_TRUE(BreakAllowed(g(1), *g(2)));
  EXPECT_FALSE(BreakAllowed(g(2), *g(3)));  // 。
  EXPECT_FALSE(BreakAllowed(g(4), *g(5)));  // single-byte word and no-break
  EXPECT_TRUE(BreakAllowed(nullptr, *g(2)));
  EXPECT_TRUE(IsNoBeginChar(0x8142));
  EXPECT_TRUE(IsNoBeginChar('!'));
  EXPECT_FALSE(IsNoBeginChar(0x8175));
  EXPECT_TRUE(IsNoEndChar(0x8175));
  EXPECT_TRUE(IsNoEndChar('('));
  EXPECT_FALSE(IsNoEndChar(0x42));  // the trail byte of 。 is no character of its own
}

TEST(Layout, RowsAndLineSpacing) {
  Laid l("あい<BR>う", 0);
  ASSERT_EQ(l.doc.pages.size(), 1u);
  EXPECT_EQ(l.Row(0, 1).y, 10);
  l.doc.settings.lineSpacing = 4;
  LayoutDocument(l.doc);
  EXPECT_EQ(l.Row(0, 1).y, 14);
  EXPECT_EQ(l.doc.pages[0]->height, 24);
  EXPECT_EQ(l.doc.settings.width, 20);  // an unlimited width becomes the widest row
  EXPECT_EQ(l.doc.Glyph(1)->x, 10);
  EXPECT_EQ(l.doc.Glyph(1)->AbsY(), 0);
  EXPECT_EQ(l.doc.Glyph(3)->AbsY(), 14);
}

TEST(Layout, PageBreaks) {
  struct Case {
    const char* text;
    int32_t height;
    uint8_t pageBreak;
    const char* rows;
  } cases[] = {
      {"a<BR>b<BR>c<BR>d", 25, 1, "a/b|c/d"},
      {"a<BR>b<BR>c<BR>d", 0, 1, "a/b/c/d"},  // no height: unlimited
      {"a<BR>b<BR>c<BR>d", 25, 0, "a/b/c/d"},
      {"a<CLEAR>b", 100, 1, "a|b"},
      {"a<BR CLEAR>b<BR>c", 100, 1, "a|b/c"},
      {"a", 5, 1, "a"},  // a page's first row is always placed
      {"<FONT SIZE=30>a</FONT><BR>b", 5, 1, "a|b"},
  };
  for (const Case& c : cases) {
    TNxWord d;
    d.settings.fontSize = 10;
    d.settings.height = c.height;
    d.settings.pageBreak = c.pageBreak;
    d.SetText(c.text);
    LayoutDocument(d);
    std::string out;
    for (size_t p = 0; p < d.pages.size(); ++p) {
      if (p) out += '|';
      for (int r = 0; r < d.pages[p]->RowCount(); ++r) {
        if (r) out += '/';
        for (TWdGlyph* g : d.pages[p]->Row(r)->Children())
          if (g->Type() == GlyphType::kChar) out += static_cast<TWdChar*>(g)->Text();
      }
    }
    EXPECT_EQ(out, c.rows) << c.text;
  }
}

TEST(Layout, Cells) {
  struct Case {
    const char* text;
    int32_t w, h;
  } cases[] = {
      {"あ", 10, 10},
      {"<I>あ</I>", 12, 10},
      {"<RUBY VALUE=x>あ</RUBY>", 10, 15},
      {"<FONT BORDER=2>あ</FONT>", 14, 14},
      {"<FONT SHADOW=3>あ</FONT>", 13, 13},
      {"<FONT SIZE=1><RUBY VALUE=x>a</RUBY></FONT>", 1, 2},
      {"<IMG SRC=big>", 48, 48},
      {"<IMG SRC=missing>", 0, 0},
  };
  for (const Case& c : cases) {
    Laid l(c.text);
    EXPECT_EQ(l.doc.Glyph(0)->width, c.w) << c.text;
    EXPECT_EQ(l.doc.Glyph(0)->height, c.h) << c.text;
  }
}

TEST(Layout, Alignment) {
  Laid right("<DIV ALIGN=RIGHT>ab", 100);
  EXPECT_EQ(right.doc.Glyph(1)->x, 80);
  EXPECT_EQ(right.Row(0, 0).width, 100);
  Laid centre("<DIV ALIGN=CENTER>abc", 100);
  EXPECT_EQ(centre.doc.Glyph(1)->x, 35);
  // With no width, rows are aligned against the widest row.
  Laid open("<DIV ALIGN=RIGHT>ab<BR></DIV>abcd", 0);
  EXPECT_EQ(open.doc.settings.width, 40);
  EXPECT_EQ(open.doc.Glyph(1)->x, 20);
  EXPECT_EQ(open.doc.Glyph(5)->x, 0);
  // An alignment change before any visible glyph applies to the open row.
  Laid late("<INDENT><DIV ALIGN=RIGHT>a", 50);
  EXPECT_EQ(late.Row(0, 0).align, kAlignRight);
}

TEST(Layout, Indents) {
  Laid l("あい<INDENT>うえおか<UNDENT><BR>き", 40);
  EXPECT_EQ(l.Rows(), "あいうえ/_おか/き");
  EXPECT_EQ(l.Row(0, 1).Child(1)->x, 20);
  EXPECT_EQ(l.Row(0, 2).Child(0)->x, 0);
  // A row holding only its indent takes a run wider than the area instead of looping.
  Laid wide("あ<INDENT>abcdefgh", 30);
  EXPECT_EQ(wide.Rows(), "あ/_abcdefgh");
}

TEST(Layout, ImageRows) {
  Laid bottom("<FONT SIZE=16>あ</FONT><IMG SRC=big>", 0);
  const TWdRow& r = bottom.Row(0, 0);
  EXPECT_EQ(r.height, 48);
  EXPECT_EQ(bottom.doc.Glyph(0)->y, 32);  // text bottom-aligned with the image
  EXPECT_EQ(bottom.doc.Glyph(1)->y, 0);
  Laid centre("<FONT SIZE=16>あ</FONT><IMG SRC=c20 ALIGN=CENTER>", 0);
  EXPECT_EQ(centre.Row(0, 0).height, 20);
  EXPECT_EQ(centre.doc.Glyph(0)->y, 2);
  EXPECT_EQ(centre.doc.Glyph(1)->y, 0);
  Laid top("<FONT SIZE=16>あ</FONT><IMG SRC=c20 ALIGN=TOP>", 0);
  EXPECT_EQ(top.Row(0, 0).height, 20);
  EXPECT_EQ(top.doc.Glyph(0)->y, 0);
  EXPECT_EQ(top.doc.Glyph(1)->y, 0);
}

TEST(Layout, RangeAndHitTest) {
  Laid l("ab<BR>cd", 0);
  std::vector<std::unique_ptr<TWdPage>> scratch;
  LayoutGlyphs(l.doc, scratch, 3, 4);
  ASSERT_EQ(scratch.size(), 1u);
  ASSERT_EQ(scratch[0]->RowCount(), 1);
  EXPECT_EQ(scratch[0]->Row(0)->Count(), 2);
  scratch.clear();
  EXPECT_EQ(l.doc.Glyph(3)->Parent(), nullptr);
  LayoutDocument(l.doc);
  l.doc.settings.viewX = 100;
  l.doc.settings.viewY = 50;
  auto* c = static_cast<TWdReal*>(l.doc.Glyph(3));
  EXPECT_EQ(HitTest(*l.doc.pages[0], 105, 65), nullptr);  // not fully visible
  c->SetVisibility(255);
  EXPECT_EQ(HitTest(*l.doc.pages[0], 105, 65), c);
  EXPECT_EQ(HitTest(*l.doc.pages[0], 105, 55), nullptr);
  // Without page breaks the page scrolls.
  l.doc.settings.pageBreak = 0;
  l.doc.pages[0]->typing.scroll = 10;
  EXPECT_EQ(HitTest(*l.doc.pages[0], 105, 55), c);
  // Deleting a laid-out glyph takes it out of its row.
  l.doc.Delete(3);
  EXPECT_EQ(l.doc.pages[0]->Row(1)->Count(), 1);
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

TEST(Layout, StoredStylesAreBounded) {
  // A stored style may say anything; cells stay within the bounds the markup has.
  TNxWord d;
  DecorateValues huge;
  huge.size = 2000000000;
  huge.borderWidth = 1000000;
  huge.shadowOffset = -9;
  TDecorate* s = d.Decorations().Intern(huge);
  d.Add(std::make_unique<TWdChar>(&d, 'a', s));
  d.Decorations().Release(s);
  LayoutDocument(d);
  EXPECT_EQ(d.Glyph(0)->width, 512 + 128);
  EXPECT_EQ(d.Glyph(0)->height, 512 + 128);
}

}  // namespace
}  // namespace kova
