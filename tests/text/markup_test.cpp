// The markup scanner, tag parser and document model.
#include <gtest/gtest.h>

#include "common/cp932.h"
#include "common/error.h"
#include "text/markup.h"
#include "text/nxword.h"

namespace kova {
namespace {

// Converts UTF-8 test text into the CP932 bytes the parser reads; the optional is dereferenced, so
// the text must be convertible.
std::string Sj(std::string_view utf8) {
  return *cp932::FromUtf8(utf8);
}

// The document's glyphs as a compact string: characters as themselves, control glyphs as
// [kind].
std::string Glyphs(const TNxWord& d) {
  std::string out;
  for (int i = 0; i < d.Count(); ++i) {
    const TWdGlyph& g = *d.Glyph(i);
    switch (g.Type()) {
      case GlyphType::kChar:
      case GlyphType::kVarChar:
        out += static_cast<const TWdChar&>(g).Text();
        break;
      case GlyphType::kReturn:
        // A return carrying clear prints as [CLR] and a plain one as [BR].
        out += static_cast<const TWdOpeReturn&>(g).clear ? "[CLR]" : "[BR]";
        break;
      case GlyphType::kVarReturn:
        out += "[vBR]";
        break;
      case GlyphType::kAlign:
        out += "[AL" + std::to_string(static_cast<const TWdOpeAlign&>(g).align) + "]";
        break;
      case GlyphType::kIndent:
        out += "[IN]";
        break;
      case GlyphType::kUndent:
        out += "[UN]";
        break;
      case GlyphType::kEvent:
        out += "[EV:" + static_cast<const TWdOpeEvent&>(g).value +
               (static_cast<const TWdOpeEvent&>(g).end ? ":END]" : "]");
        break;
      case GlyphType::kVar:
        out += "[VAR:" + static_cast<const TWdOpeVar&>(g).expression + "]";
        break;
      case GlyphType::kImg:
        out += "[IMG:" + static_cast<const TWdImg&>(g).path + ":" +
               std::to_string(static_cast<const TWdImg&>(g).align) + "]";
        break;
      // Any unexpected glyph type prints [?], so a mismatch shows up in the compared string.
      default:
        out += "[?]";
    }
  }
  return out;
}

std::string Parse(std::string_view text) {
  TNxWord d;
  d.SetText(text);
  return Glyphs(d);
}

// Outside PRE, runs of spaces and newlines collapse to one space and tabs vanish; inside PRE,
// spaces are kept, a tab becomes 8 spaces and inner newlines become [BR]. A backslash takes the
// next byte literally, comments and script bodies are dropped, and an unclosed '<' stays text.
TEST(MarkupScanner, TokensAndSpaces) {
  struct Case {
    const char* in;
    const char* glyphs;
  } cases[] = {
      {"a  b", "a b"},
      {"<PRE>a  b</PRE>", "a  b"},
      {"one\ntwo", "one two"},
      {"one \ntwo", "one two"},
      {"\\<b\\>", "<b>"},
      {"\\%\\{\\}\\\\", "%{}\\"},
      {"a\\qb", "aqb"},
      {"\"<b>\"", "\"<b>\""},
      {"x\ty", "xy"},
      {"<PRE>x\ty</PRE>", "x        y"},
      {"<PRE>\nl1\nl2\n</PRE>", "l1[BR]l2"},
      {"a<!-- <BR> -->b", "ab"},
      {"a<script>x<BR></script>b", "ab"},
      {"a > b", "a > b"},  // a stray '>' is a character
      {"<B>x", "x"},
      {"<", "<"},
      {"a<B", "a<B"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parse(c.in), c.glyphs) << c.in;
}

TEST(MarkupScanner, DoubleByteCharacters) {
  // 表 is 0x95 0x5C, ソ 0x83 0x5C, 宴 0x89 0x83: trail bytes that look like '\' or '{' are no
  // escapes.
  const std::string hyou = Sj("表");
  ASSERT_EQ(hyou, "\x95\x5C");
  EXPECT_EQ(Parse(hyou + "<B>"), hyou);
  TNxWord d;
  d.SetText(Sj("表示ソ") + "\\<");
  ASSERT_EQ(d.Count(), 4);
  // A double-byte character's code is lead and trail bytes combined: 0x95, 0x5C gives 0x955C.
  EXPECT_EQ(d.Glyph(0)->Code(), 0x955C);
  EXPECT_EQ(d.Glyph(2)->Code(), 0x835C);
  // The escaped '<' is one glyph, so three characters plus the escape give four glyphs.
  EXPECT_EQ(d.Glyph(3)->Code(), '<');
  // A trail byte 0x7B / 0x7D after a lead byte.
  d.SetText(std::string("\x81\x7B\x81\x7D"));
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d.Glyph(0)->Code(), 0x817B);
  // A lead byte at the very end is one character.
  d.SetText(std::string("a\x82"));
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d.Glyph(1)->Code(), 0x82);
  d.SetText(std::string("a\\\x82"));
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d.Glyph(1)->Code(), 0x82);
}

TEST(MarkupScanner, QuotedValuesKeepBackslashes) {
  // The tokenizer keeps quoted values raw, so the '>' and backslashes inside quotes do not end the
  // tag: two tokens result.
  const auto t = TokenizeMarkup("<EVENT VALUE=\"a\\\"b>c\\\\\">x");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "<EVENT VALUE=\"a\\\"b>c\\\\\">");
  EXPECT_TRUE(t[0].tag);
  EXPECT_FALSE(t[1].tag);
  TNxWord d;
  d.SetText("<EVENT VALUE=\"a\\\"b\\nc\\\\\" END>");
  ASSERT_EQ(d.Count(), 1);
  auto& e = static_cast<const TWdOpeEvent&>(*d.Glyph(0));
  EXPECT_EQ(e.value, "a\"b\r\nc\\");
  EXPECT_TRUE(e.end);
}

// DIV emits its alignment and /DIV restores the enclosing one, so nested center then TOP gives 3,
// 1, 3, 1. VAR without NAME and IMG without SRC yield no glyph. Unknown and unmatched tags are
// ignored, but a stray /DIV still emits [AL1].
TEST(MarkupTags, GlyphKindsAndCodes) {
  struct Case {
    const char* in;
    const char* glyphs;
  } cases[] = {
      {"a<BR>b", "a[BR]b"},
      {"a<br clear>b", "a[CLR]b"},
      {"a<CLEAR>b", "a[CLR]b"},
      {"<DIV ALIGN=RIGHT>x</DIV>", "[AL2]x[AL1]"},
      {"<DIV ALIGN=center><DIV ALIGN=TOP></DIV></DIV>", "[AL3][AL1][AL3][AL1]"},
      {"<INDENT>x<UNDENT>", "[IN]x[UN]"},
      {"<EVENT VALUE=go>", "[EV:go]"},
      {"<VAR NAME=\"$a + 1\">", "[VAR:$a + 1]"},
      {"<VAR>", ""},
      {"<IMG SRC=p.vel>", "[IMG:p.vel:5]"},
      {"<IMG SRC='p q.vel' ALIGN=LEFT>", "[IMG:p q.vel:5]"},
      {"<IMG SRC=p ALIGN=center>", "[IMG:p:3]"},
      {"<IMG ALIGN=TOP>", ""},
      {"<UNKNOWN X=1>a</FONT></WAIT></DIV>", "a[AL1]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parse(c.in), c.glyphs) << c.in;
}

TEST(MarkupTags, Styles) {
  TNxWord d;
  // defaultWait applies to characters outside any WAIT tag.
  d.defaultWait = 40;
  d.SetText(
      "<B><I>a</I></B><FONT SIZE=20 COLOR=#112233 BCOLOR=#010203 SCOLOR=#FFFFFF NAME=Mono "
      "BORDER=2 SHADOW=x>b<FONT COLOR=red>c</FONT>d</FONT>e<WAIT VALUE=7><NOBR><RUBY "
      "VALUE=\"r\">f</RUBY></NOBR></WAIT><A HREF=\"t\\\\x\"><U><S>g</S></U></A>"
      "<FONT SIZE=9999 BORDER=-4 SHADOW=100>h");
  ASSERT_EQ(Glyphs(d), "abcdefgh");
  auto ch = [&](int i) -> const TWdChar& { return static_cast<const TWdChar&>(*d.Glyph(i)); };
  EXPECT_EQ(ch(0).Style().flags, kStyleBold | kStyleItalic);
  const DecorateValues& b = ch(1).Style();
  EXPECT_EQ(b.size, 20);
  // #112233 is stored with its bytes reversed, as 0x332211.
  EXPECT_EQ(b.color, 0x332211);
  EXPECT_EQ(b.borderColor, 0x030201);
  EXPECT_EQ(b.shadowColor, 0xFFFFFF);
  EXPECT_EQ(b.fontName, "Mono");
  EXPECT_EQ(b.borderWidth, 2);
  EXPECT_EQ(b.shadowOffset, 1);  // unparsable gives 1
  // A colour name keeps the colour, and the FONT still pushes so /FONT pops the right entry.
  EXPECT_EQ(ch(2).Style(), b);
  EXPECT_EQ(ch(3).Style(), b);
  // After the outer /FONT the style is back to all defaults.
  EXPECT_EQ(ch(4).Style(), DecorateValues{});
  EXPECT_EQ(ch(4).wait, 40);
  EXPECT_EQ(ch(5).wait, 7);
  EXPECT_EQ(ch(5).Style().noBreak, 1);
  EXPECT_EQ(ch(5).Style().ruby, "r");
  // The C literal "t\\\\x" is markup t\\x, which decodes to one backslash.
  EXPECT_EQ(ch(6).link, "t\\x");
  EXPECT_EQ(ch(6).Style().flags, kStyleUnderline | kStyleStrike);
  // SIZE is clamped to 512, a negative BORDER to 0 and SHADOW to 64.
  EXPECT_EQ(ch(7).Style().size, 512);
  EXPECT_EQ(ch(7).Style().borderWidth, 0);
  EXPECT_EQ(ch(7).Style().shadowOffset, 64);
  // The link ends at /A, so h carries none.
  EXPECT_EQ(ch(7).link, "");
}

TEST(MarkupTags, AWithoutHrefThrows) {
  TNxWord d;
  EXPECT_THROW(d.SetText("x<A>y</A>"), Error);
  try {
    d.SetText("<a name=1>");
  } catch (const Error& e) {
    // The exact message text of the error is compared.
    EXPECT_STREQ(e.what(), "<A>タグにHREF値がありません");
  }
}

TEST(MarkupTags, ParseTagForms) {
  // Tag and attribute names are uppercased and values may use either quote. An unclosed quote
  // keeps its quote and ends at the next space, leaving later words as separate keys; a bare key
  // without a value is still found.
  auto t = ParseTag("< font  size=12 Color='#00FF00' name=\"a b\" broken='x y bare >");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "FONT");
  ASSERT_NE(t->Find("SIZE"), nullptr);
  EXPECT_EQ(*t->Find("SIZE"), "12");
  EXPECT_EQ(*t->Find("COLOR"), "#00FF00");
  EXPECT_EQ(*t->Find("NAME"), "a b");
  EXPECT_EQ(*t->Find("BROKEN"), "'x");
  EXPECT_NE(t->Find("BARE"), nullptr);
  EXPECT_FALSE(ParseTag("<"));
  EXPECT_FALSE(ParseTag("text"));
}

// Glyphs with equal styles share one reference-counted record: a, b and d share the plain one
// (count 3), and c alone holds the bold one.
TEST(Decorations, InterningAndChanges) {
  TNxWord d;
  d.SetText("ab<B>c</B>d");
  ASSERT_EQ(d.Decorations().Count(), 2);
  auto* a = static_cast<TWdChar*>(d.Glyph(0));
  auto* c = static_cast<TWdChar*>(d.Glyph(2));
  EXPECT_EQ(a->Decoration(), static_cast<TWdChar*>(d.Glyph(1))->Decoration());
  EXPECT_EQ(a->Decoration()->RefCount(), 3);
  EXPECT_EQ(c->Decoration()->RefCount(), 1);
  // Changing the only user of a record changes it in place.
  const TDecorate* bold = c->Decoration();
  DecorateValues v = c->Style();
  v.color = 5;
  c->SetStyle(v);
  EXPECT_EQ(c->Decoration(), bold);
  EXPECT_EQ(d.Decorations().Count(), 2);
  // A shared record is left alone: the glyph gets a new one.
  v = a->Style();
  v.size = 30;
  a->SetStyle(v);
  // a gets a third record, and the shared one drops to two users.
  EXPECT_EQ(d.Decorations().Count(), 3);
  EXPECT_EQ(static_cast<TWdChar*>(d.Glyph(1))->Decoration()->RefCount(), 2);
  // Changing to an existing combination shares it; the emptied record goes away.
  a->SetStyle(static_cast<TWdChar*>(d.Glyph(1))->Style());
  EXPECT_EQ(d.Decorations().Count(), 2);
  EXPECT_EQ(a->Decoration(), static_cast<TWdChar*>(d.Glyph(1))->Decoration());
  // Removes a, then b, then d (index 1 once two glyphs are gone), leaving only c's bold record.
  d.Delete(0);
  d.Delete(0);
  d.Delete(1);
  EXPECT_EQ(d.Decorations().Count(), 1);
  d.Clear();
  EXPECT_EQ(d.Decorations().Count(), 0);
}

// Fields the markup leaves unset fall back to document settings or built-in defaults: size 12 and
// border colour 0x808080 here.
TEST(Document, ResolvedValues) {
  TNxWord d;
  d.SetText("a<FONT SIZE=20 COLOR=#0000FF BORDER=3 SHADOW=2 NAME=X>b</FONT><A HREF=h>c</A>");
  d.settings.textColor = 0x111111;
  d.settings.borderWidth = 1;
  auto& a = static_cast<TWdChar&>(*d.Glyph(0));
  auto& b = static_cast<TWdChar&>(*d.Glyph(1));
  auto& c = static_cast<TWdChar&>(*d.Glyph(2));
  EXPECT_EQ(a.FontName(), kDefaultFontName);
  EXPECT_EQ(a.Size(), 12);
  EXPECT_EQ(a.Color(), 0x111111);
  EXPECT_EQ(a.BorderColor(), 0x808080);
  EXPECT_EQ(a.BorderWidth(), 1);
  EXPECT_EQ(a.ShadowOffset(), 0);
  EXPECT_EQ(b.FontName(), "X");
  EXPECT_EQ(b.Size(), 20);
  EXPECT_EQ(b.Color(), 0xFF0000);
  EXPECT_EQ(b.BorderWidth(), 3);
  EXPECT_EQ(b.ShadowOffset(), 2);
  EXPECT_EQ(c.Color(), 0xFF0000);  // link colour
  c.hover = true;
  // Hovering switches the link to a different colour.
  EXPECT_EQ(c.Color(), 0x008000);
  c.SetVisibility(300);
  // Visibility is clamped to 0..255.
  EXPECT_EQ(c.Visibility(), 255);
  c.SetVisibility(-3);
  EXPECT_EQ(c.Visibility(), 0);
}

TEST(Document, NeighboursAndUnits) {
  TNxWord d;
  d.SetText("ab<BR>c<EVENT VALUE=e>");
  ASSERT_EQ(d.Count(), 5);
  EXPECT_EQ(d.Glyph(0)->Prev(), nullptr);
  EXPECT_EQ(d.Glyph(0)->Next(), d.Glyph(1));
  // Next and Prev never cross a line break.
  EXPECT_EQ(d.Glyph(2)->Next(), nullptr);  // a line break has no next glyph
  EXPECT_EQ(d.Glyph(3)->Prev(), nullptr);  // nor the glyph after it a previous one
  EXPECT_EQ(d.Glyph(1)->Next(), d.Glyph(2));
  EXPECT_EQ(d.IndexOf(d.Glyph(3)), 3);
  EXPECT_EQ(d.Glyph(9), nullptr);
  EXPECT_EQ(d.IndexToUnits(d.Glyph(3)), 3);
  EXPECT_EQ(d.UnitsToIndex(3), 3);
  EXPECT_EQ(d.UnitsToIndex(0), 0);
  // A unit count past the end clamps to the glyph count, 5.
  EXPECT_EQ(d.UnitsToIndex(99), 5);
}

TEST(Document, VarExpansion) {
  TNxWord d;
  std::vector<std::string> asked;
  // Records each expression asked for; "bad" returns no value and so expands to nothing.
  d.evaluate = [&](const std::string& e) -> std::optional<std::string> {
    asked.push_back(e);
    if (e == "bad") return std::nullopt;
    return std::string("v\r\x02") + Sj("字");
  };
  d.SetText("<B>[<VAR NAME=\" x \"><VAR NAME=bad><VAR NAME=stored>]</B>");
  // The stored entry STORED supplies the value for the VAR named stored, so the evaluator is never
  // asked for it.
  d.values = {"STORED=s\x01t"};
  d.ExpandVars();
  // CR in a value becomes [vBR], and \x02 adds no glyph; in the stored value \x01 becomes [vBR].
  EXPECT_EQ(Glyphs(d), "[[VAR: x ]v[vBR]" + Sj("字") + "[VAR:bad][VAR:stored]s[vBR]t]");
  EXPECT_EQ(asked, (std::vector<std::string>{"bad", "x"}));  // last to first, trimmed
  // The final ']' sits at 4 source units: '[' and the three VARs; generated glyphs add none.
  EXPECT_EQ(d.IndexToUnits(d.Glyph(d.Count() - 1)), 4);      // generated glyphs count nothing
  auto& vc = static_cast<const TWdChar&>(*d.Glyph(2));
  EXPECT_EQ(vc.Type(), GlyphType::kVarChar);
  EXPECT_EQ(vc.Style().flags, kStyleBold);
  EXPECT_EQ(static_cast<const TWdOpeVar&>(*d.Glyph(1)).value, "v\r\x02" + Sj("字"));
  // Expanding again replaces the earlier expansion.
  d.ExpandVars();
  // A second expansion replaces the first: [, three VARs, five generated glyphs and ] make 11, not
  // more.
  EXPECT_EQ(d.Count(), 11);
  d.CollapseVars(0, d.Count() - 1);
  EXPECT_EQ(Glyphs(d), "[[VAR: x ][VAR:bad][VAR:stored]]");
  // Deleting a generated glyph or its VAR leaves nothing dangling.
  d.ExpandVars();
  // Removes the generated 'v' and then the VAR x itself; the later collapse and expand must cope
  // with both being gone.
  d.Delete(2);
  d.Delete(1);
  d.CollapseVars(0, d.Count() - 1);
  d.ExpandVars();
}

TEST(Document, CopyFromInternsIntoTarget) {
  TNxWord a;
  a.SetText("x<FONT SIZE=30>y<VAR NAME=n></FONT><IMG SRC=i ALIGN=TOP><EVENT VALUE=v END>");
  a.evaluate = [](const std::string&) { return std::string("zz"); };
  a.ExpandVars();
  TNxWord b;
  b.SetText("q");
  // Copies glyphs 1..Count-1 after q; the generated "zz" from the expansion is not copied.
  b.CopyFrom(a, 1, a.Count() - 1);
  EXPECT_EQ(Glyphs(b), "qy[VAR:n][IMG:i:4][EV:v:END]");
  // The copied style is interned into b: q's plain record plus the size-30 one.
  EXPECT_EQ(b.Decorations().Count(), 2);
  EXPECT_EQ(static_cast<const TWdChar&>(*b.Glyph(1)).Style().size, 30);
  a.Clear();
  // b keeps its own records, so clearing a does not change b's styles.
  EXPECT_EQ(static_cast<const TWdChar&>(*b.Glyph(1)).Style().size, 30);
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

TEST(MarkupWriter, WritesMarkupThatParsesBack) {
  const char* const cases[] = {
      "<B>太字</B>と<FONT SIZE=20 COLOR=#FF0000>赤</FONT><RUBY VALUE=\"るび\">漢字</RUBY><BR>",
      "<A HREF=\"go\">link</A> \\<x\\> a <> b",
      "<VAR NAME='$s + \"x\"'><WAIT VALUE=10>w</WAIT>",
      "<EVENT VALUE=\"q\\\"\\n\" END><IMG SRC=\"p.vel\" ALIGN=TOP><DIV ALIGN=CENTER>",
      "<INDENT><UNDENT><CLEAR>",
      "<FONT NAME=\"x\" BCOLOR=#010203 SCOLOR=#040506 BORDER=0 SHADOW=64><I><U><S>a</S></U></I>"
      "</FONT><NOBR>b</NOBR><A HREF=\"a\\\\b\"><IMG SRC=i></A>",
      " lead  and   more ",
  };
  for (const char* c : cases) {
    TNxWord d;
    d.SetText(Sj(c));
    // Writes the document back as markup, which is parsed again and compared through the saved
    // bytes of both documents.
    const auto m = WriteMarkup(d);
    ASSERT_TRUE(m) << c;
    TNxWord e;
    e.SetText(*m);
    EXPECT_EQ(e.SaveToBytes(), d.SaveToBytes()) << c << "\n" << *m;
  }
  // A double quote in text cannot be written as markup.
  TNxWord q;
  q.Add(std::make_unique<TWdChar>(&q, '"', nullptr));
  // A literal double quote in text makes WriteMarkup return an empty optional.
  EXPECT_FALSE(WriteMarkup(q));
}

}  // namespace
}  // namespace kova
