// The stream form of documents and the settings record.
#include <gtest/gtest.h>

#include "common/error.h"
#include "text/nxword.h"

namespace kova {
namespace {

// Writes one decoration record in the given version's layout. It holds size, flags and border,
// then an empty string followed by the ruby text. From version 100 it adds a shadow offset of 4
// and a colour of 0x0000FF.
void Decoration(ByteWriter& w, int version, int32_t size, uint8_t flags, int32_t border,
                const std::string& ruby) {
  w.I32(7);  // a wrong count: recomputed from the glyphs
  w.I32(0x123456);
  w.I32(-1);
  w.I32(size);
  w.U8(flags);
  w.U8(0);
  // Before version 100 the border is a one-byte flag, which reads back as width 1 for any nonzero
  // value.
  if (version >= 100)
    w.I32(border);
  else
    w.U8(border ? 1 : 0);
  w.LpString("");
  w.LpString(ruby);
  if (version >= 100) {
    w.I32(4);
    w.I32(0x0000FF);
  }
}

void Char(ByteWriter& w, uint16_t code, int32_t deco, const std::string& link = "") {
  w.U8(kKindChar);
  w.LpString(link);
  w.I32(30);
  w.U16(code);
  w.I32(deco);
}

// A stream of every kind in the given version.
Bytes Stream(int version) {
  ByteWriter w;
  if (version > 0) {
    // Takes three digits of the version: 1000 + 99 gives "1099", cut to "099", and 102 gives
    // "102". Version 0 writes no header at all.
    const std::string digits = std::to_string(1000 + version).substr(1);
    w.Raw("NxWord" + digits);
  }
  // Writes two decorations, the first bold at size 16 and the second carrying the ruby "r", then
  // nine glyphs.
  w.U32(2);
  Decoration(w, version, 16, kStyleBold, 3, "");
  Decoration(w, version, 0, 0, 0, "r");
  w.U32(9);
  Char(w, 0x82A0, 0, "lnk");
  Char(w, 'b', 1);
  w.U8(kKindAlign);
  w.U8(kAlignCenter);
  w.U8(kKindReturn);
  w.U8(1);
  w.U8(kKindIndent);
  w.U8(kKindUndent);
  w.U8(kKindEvent);
  // The leading \x01 byte reads back as the event's end flag, leaving the value "go".
  w.LpString("\x01go");
  w.U8(kKindVar);
  w.I32(1);
  if (version >= 101) {
    w.I32(25);
    w.LpString("old");
  }
  // Version 102 stores the expression text. Older versions store the compiled form instead, which
  // loads into the VAR's compiled field.
  if (version >= 102) {
    w.LpString("$x");
  } else {
    CompileExpression("1 + 2").SaveToStream(w);
  }
  w.U8(kKindImg);
  w.LpString("");
  w.I32(-5);
  w.LpString("pic.vel");
  w.U8(kAlignTop);
  return w.Take();
}

TEST(NxWordStream, ReadsEveryVersion) {
  for (int version : {0, 99, 100, 101, 102}) {
    SCOPED_TRACE(version);
    const Bytes bytes = Stream(version);
    ByteReader r(bytes, "t.ksb");
    TNxWord d;
    d.LoadFromStream(r);
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(d.Count(), 9);
    auto& a = static_cast<const TWdChar&>(*d.Glyph(0));
    EXPECT_EQ(a.Code(), 0x82A0);
    EXPECT_EQ(a.link, "lnk");
    EXPECT_EQ(a.wait, 30);
    EXPECT_EQ(a.Style().size, 16);
    EXPECT_EQ(a.Style().flags, kStyleBold);
    // Before version 100 the missing fields take fixed fallbacks: border 1 from the flag, and
    // shadow offset and colour -1.
    EXPECT_EQ(a.Style().borderWidth, version >= 100 ? 3 : 1);
    EXPECT_EQ(a.Style().shadowOffset, version >= 100 ? 4 : -1);
    EXPECT_EQ(a.Style().shadowColor, version >= 100 ? 0xFF : -1);
    EXPECT_EQ(a.Decoration()->RefCount(), 1);
    EXPECT_EQ(static_cast<const TWdChar&>(*d.Glyph(1)).Style().ruby, "r");
    EXPECT_EQ(static_cast<const TWdOpeAlign&>(*d.Glyph(2)).align, kAlignCenter);
    EXPECT_TRUE(static_cast<const TWdOpeReturn&>(*d.Glyph(3)).clear);
    EXPECT_EQ(d.Glyph(4)->Type(), GlyphType::kIndent);
    EXPECT_EQ(d.Glyph(5)->Type(), GlyphType::kUndent);
    auto& e = static_cast<const TWdOpeEvent&>(*d.Glyph(6));
    EXPECT_EQ(e.value, "go");
    EXPECT_TRUE(e.end);
    auto& v = static_cast<const TWdOpeVar&>(*d.Glyph(7));
    EXPECT_EQ(v.Style().ruby, "r");
    EXPECT_EQ(v.Decoration()->RefCount(), 2);  // the 'b' and the VAR
    EXPECT_EQ(v.wait, version >= 101 ? 25 : 0);
    EXPECT_EQ(v.value, version >= 101 ? "old" : "");
    EXPECT_EQ(v.expression, version >= 102 ? "$x" : "");
    EXPECT_EQ(v.compiled.has_value(), version < 102);
    auto& img = static_cast<const TWdImg&>(*d.Glyph(8));
    EXPECT_EQ(img.path, "pic.vel");
    EXPECT_EQ(img.wait, -5);
    EXPECT_EQ(img.align, kAlignTop);
  }
}

TEST(NxWordStream, OldVarsEvaluateTheirCompiledForm) {
  const Bytes bytes = Stream(101);
  ByteReader r(bytes, "t");
  TNxWord d;
  d.LoadFromStream(r);
  int calls = 0;
  d.evaluateCompiled = [&](const TKovaParser& p) -> std::optional<std::string> {
    ++calls;
    EXPECT_FALSE(p.Ops().empty());
    return std::string("3");
  };
  d.ExpandVars();
  EXPECT_EQ(calls, 1);
  // The single evaluation's result "3" becomes a generated character right after the VAR at index
  // 7, so it sits at 8, ahead of the IMG.
  EXPECT_EQ(static_cast<const TWdChar&>(*d.Glyph(8)).Code(), '3');
}

TEST(NxWordStream, WriteReadRoundTrip) {
  TNxWord d;
  d.SetText(
      "a<B>b<RUBY VALUE=r>c</RUBY></B><BR CLEAR><DIV ALIGN=RIGHT><INDENT><UNDENT><EVENT "
      "VALUE=x END><EVENT VALUE=y><FONT SIZE=20><VAR NAME=$v></FONT><A HREF=l><IMG SRC=p "
      "ALIGN=CENTER></A>");
  // Every variable expands to "gen", adding three generated glyphs that are not written back.
  d.evaluate = [](const std::string&) { return std::string("gen"); };
  d.ExpandVars();
  const Bytes once = d.SaveToBytes();
  ASSERT_EQ(std::string(once.begin(), once.begin() + 9), "NxWord102");
  TNxWord e;
  ByteReader r(once, "once");
  e.LoadFromStream(r);
  EXPECT_EQ(e.Count(), d.Count() - 3);  // generated glyphs are not stored
  // A reload writes the same bytes, so the stream keeps VAR values, expressions and styles without
  // the expanded characters.
  EXPECT_EQ(e.SaveToBytes(), once);
  auto& v = static_cast<const TWdOpeVar&>(*e.Glyph(e.Count() - 2));
  EXPECT_EQ(v.value, "gen");
  EXPECT_EQ(v.expression, "$v");
  EXPECT_EQ(v.Style().size, 20);
  // Appending a stream keeps the styles already there.
  ByteReader again(once, "again");
  // Loading into a document that already has glyphs appends them: the count doubles while the
  // decoration table keeps its size, so identical styles are shared rather than duplicated.
  e.LoadFromStream(again);
  EXPECT_EQ(e.Count(), 2 * (d.Count() - 3));
  EXPECT_EQ(e.Decorations().Count(), d.Decorations().Count());
}

TEST(NxWordStream, BadDecorationIndexGivesDefaultStyle) {
  ByteWriter w;
  w.Raw("NxWord102");
  // One decoration at size 40, so only index 0 is valid; 1 and -7 fall outside it.
  w.U32(1);
  Decoration(w, 102, 40, 0, 0, "");
  w.U32(3);
  Char(w, 'a', 1);
  Char(w, 'b', -7);
  Char(w, 'c', 0);
  const Bytes b = w.Take();
  ByteReader r(b, "t");
  TNxWord d;
  d.LoadFromStream(r);
  EXPECT_EQ(static_cast<const TWdChar&>(*d.Glyph(0)).Style(), DecorateValues{});
  EXPECT_EQ(static_cast<const TWdChar&>(*d.Glyph(1)).Style(), DecorateValues{});
  EXPECT_EQ(static_cast<const TWdChar&>(*d.Glyph(2)).Style().size, 40);
  // Both out-of-range glyphs share a single default decoration, hence two references.
  EXPECT_EQ(static_cast<const TWdChar&>(*d.Glyph(0)).Decoration()->RefCount(), 2);
}

TEST(NxWordStream, Errors) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t offset;
    const char* what;
  };
  auto make = [](auto fill) {
    ByteWriter w;
    fill(w);
    return w.Take();
  };
  // Offsets count from the reader's base of 1000. After the nine-byte header and two four-byte
  // counts, the indent sits at 17 and the unknown kind 8 at 18. Cases with an empty message check
  // only the file name.
  const Case cases[] = {
      {"unknown kind", make([](ByteWriter& w) {
         w.Raw("NxWord102");
         w.U32(0);
         w.U32(2);
         w.U8(kKindIndent);
         w.U8(8);
       }),
       18, "broken text block"},
      {"decoration count too large", make([](ByteWriter& w) {
         w.Raw("NxWord102");
         w.U32(1000000);
       }),
       9, ""},
      {"glyph count too large", make([](ByteWriter& w) {
         // With no header, the glyph count of 50 sits at offset 4, far more than the single byte
         // after it.
         w.U32(0);
         w.U32(50);
         w.U8(kKindIndent);
       }),
       4, ""},
      {"string past the end", make([](ByteWriter& w) {
         w.Raw("NxWord102");
         w.U32(0);
         w.U32(1);
         w.U8(kKindEvent);
         w.U32(100);
       }),
       18, ""},
      {"truncated", make([](ByteWriter& w) { w.U8(1); }), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader r(c.bytes, "page.ksb", 1000);
    TNxWord d;
    d.SetText("keep");
    try {
      d.LoadFromStream(r);
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.File(), "page.ksb");
      if (*c.what) {
        EXPECT_EQ(e.Offset(), 1000 + c.offset);
        EXPECT_EQ(e.What(), c.what);
      }
    }
    // The document already held the four glyphs of "keep", and a failed load leaves exactly those.
    EXPECT_EQ(d.Count(), 4);  // a failed read appends nothing
  }
}

TEST(NxWordSettings, RoundTripAndVersions) {
  TNxWord d;
  d.settings.viewX = 3;
  d.settings.viewY = -4;
  d.settings.fontSize = 22;
  d.settings.fontName = "F";
  d.settings.width = 640;
  d.settings.height = 200;
  d.settings.pageBreak = 0;
  d.settings.typingBytes = {1, 2, 3, 4, 5, 6, 7, 8};
  d.settings.shadowColor = 0x10;
  d.settings.borderWidth = 2;
  d.settings.shadowOffset = 3;
  d.settings.speedFactor = 99;
  ByteWriter w;
  // Every settings field gets a non-default value, so a round trip at version 111 shows each one
  // is both written and read.
  d.SaveSettings(w);
  const Bytes b = w.Take();
  {
    TNxWord e;
    ByteReader r(b, "s");
    e.LoadSettings(r, 111);
    EXPECT_TRUE(r.AtEnd());
    ByteWriter w2;
    e.SaveSettings(w2);
    EXPECT_EQ(w2.Data(), b);
  }
  {
    // Version 110 stops after the shadow colour; older ones before it.
    TNxWord e;
    ByteReader r(b, "s");
    e.LoadSettings(r, 110);
    // Version 110 leaves the last 8 bytes unread and border width at 0. Version 109 leaves 12,
    // also skipping the four-byte shadow colour, while the earlier fields still load.
    EXPECT_EQ(r.Left(), 8u);
    EXPECT_EQ(e.settings.shadowColor, 0x10);
    EXPECT_EQ(e.settings.borderWidth, 0);
    TNxWord f;
    ByteReader r2(b, "s");
    f.LoadSettings(r2, 109);
    EXPECT_EQ(r2.Left(), 12u);
    EXPECT_EQ(f.settings.shadowColor, 0);
    EXPECT_EQ(f.settings.fontSize, 22);
    EXPECT_EQ(f.settings.typingBytes[7], 8);
  }
  // Reads only the first 20 bytes: the load throws and the fresh document's font size still reads
  // 12.
  ByteReader shortRead(std::span<const uint8_t>(b.data(), 20), "s");
  TNxWord g;
  EXPECT_THROW(g.LoadSettings(shortRead, 111), FormatError);
  EXPECT_EQ(g.settings.fontSize, 12);
}

}  // namespace
}  // namespace kova
