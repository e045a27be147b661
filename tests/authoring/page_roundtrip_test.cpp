#include <gtest/gtest.h>

#include "authoring/page_decompile.h"
#include "authoring/page_source.h"
#include "page_util.h"
#include "random_page.h"

namespace kova::test {
namespace {

// compile(decompile(bytes)) == bytes, for a page the loader accepts; bytes after the last
// command are kept by the page but not by its source.
void ExpectRoundTrip(const Bytes& bytes, const std::string& name = "r.ksb") {
  TPage page(name);
  page.Load(bytes, CommandFactory());
  ASSERT_EQ(page.Save(), bytes);
  const Bytes commands(bytes.begin(),
                       bytes.end() - static_cast<ptrdiff_t>(page.TrailingBytes().size()));
  const std::string source = authoring::DecompilePage(page, authoring::PropertyKeys());
  Bytes again;
  try {
    again = authoring::CompilePageSource(source, name, "r.kss", authoring::PropertyKeys())->Save();
  } catch (const Error& e) {
    FAIL() << e.what() << "\n" << source;
  }
  ASSERT_EQ(again, commands) << source;
  // The canonical source is a fixed point.
  TPage reloaded(name);
  reloaded.Load(again, CommandFactory());
  EXPECT_EQ(authoring::DecompilePage(reloaded, authoring::PropertyKeys()), source);
}

const char* const kFixtures[] = {
    // The example, with loops, labels and options.
    ".ksb version=110 return=int\n"
    "VarNew name=\"i\" type=int init={0} scope=global\n"
    "WhileInit init={i = 0}\n"
    "While cond={i < 3} exit=auto\n"
    "  Calc expr={total = total + i}\n"
    "WhileLoop step={i = i + 1} head=auto\n"
    "Label name=\"top\"\n"
    "If cond={total == 3}\n"
    "  Jump index=:top\n"
    "Wait time={1000} || yield\n"
    "Terminate\n",
    // Component commands, lists, text blocks and a page of an old version.
    ".ksb version=103 return=str\n"
    "BoxNew p0={1} p5={\"x\"}\n"
    "BoxNew p161={2}\n"
    "Flip type={1} objs=({\"a\"}, {\"b\"}) || code=0x8d\n"
    "TextIns hex=\"00010203\" box={\"msg\"}\n"
    "# comment between commands\n"
    "Call page=\"sub.ksb\" index=4 result=\"r\" args=({1}, {x + 1}) || off line=9\n"
    "LoadCabinet p3={} invert={TRUE} objs=({\"o\"})\n"
    "GameSave slot={1} page=\"p\" caption={\"c\"}\n"
    "PCReset page=\"a.ksb\" index=2 all=true\n",
    // Text blocks written as markup, with an end word that the text does not use.
    "TextIns text=<<END box={\"msg\"}\n"
    "<B>太字</B>と<FONT SIZE=20 COLOR=#FF0000>赤</FONT><RUBY VALUE=\"るび\">漢字</RUBY><BR>\n"
    "<A HREF=\"go\">link</A> \\<x\\> a <> b<VAR NAME='$s + \"x\"'><WAIT VALUE=10>w</WAIT>"
    "<EVENT VALUE=\"q\\\"\\n\" END><IMG SRC=\"p.vel\" ALIGN=TOP><DIV ALIGN=CENTER><INDENT>"
    "<UNDENT><CLEAR>\n"
    "END\n"
    "TextIns text=<<END1\n"
    "END\n"
    "END1\n",
    // Parents: by default, given, and none at all for a whole command code.
    "BoxNew left={1}\n"
    "BoxNew parent={\"b\"}\n"
    "Timer parent=none\n"
    "Timer name={\"t\"} parent=none\n",
};

TEST(PageRoundTrip, Fixtures) {
  for (const char* src : kFixtures) {
    SCOPED_TRACE(src);
    ExpectRoundTrip(
        authoring::CompilePageSource(src, "r.ksb", "f.kss", authoring::PropertyKeys())->Save());
  }
}

TEST(PageRoundTrip, TextBlocks) {
  const std::string src =
      "TextIns text=<<END box={\"m\"}\n"
      "<B>a</B>\n"
      "   b\n"
      "END\n";
  auto page = authoring::CompilePageSource(src, "t.ksb", "t.kss", authoring::PropertyKeys());
  const std::string source = authoring::DecompilePage(*page, authoring::PropertyKeys());
  // Lines join with one space; the decompiler writes the canonical markup.
  EXPECT_NE(source.find("TextIns text=<<END box={\"m\"}"), std::string::npos) << source;
  EXPECT_NE(source.find("\n<B>a</B> b\nEND\n"), std::string::npos) << source;
  // Every tag the writer knows comes back as markup, not hex.
  auto rich =
      authoring::CompilePageSource(kFixtures[2], "x.ksb", "x.kss", authoring::PropertyKeys());
  const std::string richSource = authoring::DecompilePage(*rich, authoring::PropertyKeys());
  EXPECT_EQ(richSource.find("hex="), std::string::npos) << richSource;
  EXPECT_NE(richSource.find("text=<<END1"), std::string::npos) << richSource;
  EXPECT_NE(richSource.find("\nEND\nEND1\n"), std::string::npos) << richSource;
  // A block that is no valid document, or not in its canonical stream, stays hex.
  const Bytes raw = authoring::CompilePageSource("TextIns hex=\"01ff\"\n", "h.ksb", "h.kss",
                                                 authoring::PropertyKeys())
                        ->Save();
  TPage hexPage("h.ksb");
  hexPage.Load(raw, CommandFactory());
  EXPECT_NE(authoring::DecompilePage(hexPage, authoring::PropertyKeys()).find("hex=\"01ff\""),
            std::string::npos);
}

TEST(PageRoundTrip, RandomPages) {
  RandomPages gen(20261211);
  for (int i = 0; i < 600; ++i) {
    const Bytes page = gen.Page();
    SCOPED_TRACE("page " + std::to_string(i));
    ExpectRoundTrip(page);
    if (HasFatalFailure()) return;
  }
}

TEST(PageRoundTrip, EveryPrefixFailsCleanly) {
  const Bytes page =
      authoring::CompilePageSource(kFixtures[1], "r.ksb", "f.kss", authoring::PropertyKeys())
          ->Save();
  for (size_t n = 0; n < page.size(); ++n) {
    TPage p("r.ksb");
    try {
      p.Load(std::span<const uint8_t>(page.data(), n), CommandFactory());
      ADD_FAILURE() << "prefix of " << n << " bytes loaded";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.File(), "r.ksb");
      EXPECT_LE(e.Offset(), n);
    }
  }
}

TEST(PageRoundTrip, CorruptPagesFailOrRoundTrip) {
  RandomPages gen(7);
  std::mt19937 rng(99);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes page = gen.Page();
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k)
      page[rng() % page.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    TPage p("c.ksb");
    try {
      p.Load(page, CommandFactory());
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()), "");
      ++refused;
      continue;
    }
    if (p.Version() > TPage::kMaxVersion) continue;
    ++loaded;
    ExpectRoundTrip(page, "c.ksb");
    if (HasFatalFailure()) return;
  }
  // Both outcomes occur, so both paths were tried.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(PageRoundTrip, EmptyTableOfAnyRecordSize) {
  ByteWriter w;
  w.I32(103);
  w.U8(0);
  w.U32(0);           // no records...
  w.U32(0xFFFFFFF0);  // ...of a size no record could have
  w.U32(0);
  ExpectRoundTrip(w.Data());
}

TEST(PageRoundTrip, LoopTargetsThatNoLoopGives) {
  // A While with no WhileLoop to close it, whose exit is the lowest 32-bit number.
  const Bytes T = authoring::CompileExpressionText("TRUE");
  ExpectRoundTrip(PageBytes(110, 1,
                            {Rec(31, 1).E(T).I(INT32_MIN), Rec(34, 2).E(T).I(INT32_MIN),
                             Rec(33, 3, 1).E(Empty()).I(INT32_MIN)}));
}

TEST(PageRoundTrip, NewerPagesAreNotDecompiled) {
  ByteWriter w;
  w.I32(111);
  TPage p("n.ksb");
  p.Load(w.Data(), CommandFactory());
  EXPECT_THROW(authoring::DecompilePage(p, authoring::PropertyKeys()), Error);
}

TEST(PageRoundTrip, SimpleExpressionsBecomeText) {
  for (const char* text :
       {"i < 3", "total = total + i", "(a + b) * c", "x[1] = 2", "s = \"q\\\"\" & t"}) {
    const Bytes stored = authoring::CompileExpressionText(text);
    const std::string src = authoring::ExpressionSource(stored);
    EXPECT_EQ(src.front(), '{') << text << " -> " << src;
  }
  EXPECT_EQ(authoring::ExpressionSource(Bytes{0, 0, 0, 0}), "{}");
}

}  // namespace
}  // namespace kova::test
