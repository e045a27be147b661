// Text engine timings.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gfx/dibx.h"
#include "text/font_pixels.h"

// ---- Glyph rasteriser: per glyph at size 24 (ＭＳ ゴシック, quality 3). ----
namespace kova {
namespace {

const std::string kBenchGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

TFontPixelManager& BenchGlyphs() {
  static TFontPixelManager manager;
  return manager;
}

// Distinct level-1 kanji: leads 0x89 on, trails 0x40..0x7E and 0x80..0xFC.
uint16_t KanjiCode(int i) {
  const int lead = 0x89 + i / 188;
  const int t = i % 188;
  const int trail = t < 63 ? 0x40 + t : 0x80 + (t - 63);
  return static_cast<uint16_t>(lead << 8 | trail);
}

// Cold: every fetch renders (the cache is emptied before each batch of 256 distinct codes).
void GlyphCold(benchmark::State& state) {
  TFontPixelManager& m = BenchGlyphs();
  int i = 0;
  for (auto _ : state) {
    if (i % 256 == 0) {
      state.PauseTiming();
      m.ClearCache();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(m.GetGlyph(KanjiCode(i % 256), kBenchGothic, 0, 24));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GlyphCold);

void GlyphCached(benchmark::State& state) {
  TFontPixelManager& m = BenchGlyphs();
  m.ClearCache();
  for (int i = 0; i < 200; ++i)
    m.GetGlyph(KanjiCode(i), kBenchGothic, 0, 24);
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(m.GetGlyph(KanjiCode(i++ % 200), kBenchGothic, 0, 24));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GlyphCached);

// Compose of one glyph into 32-bit atlases, with border width 0 or 2 (argument).
void GlyphCompose(benchmark::State& state) {
  TFontPixelManager& m = BenchGlyphs();
  const auto glyph = m.GetGlyph(KanjiCode(10), kBenchGothic, 0, 24);
  const int32_t border = static_cast<int32_t>(state.range(0));
  TDIBX colour(256, 64, 32);
  TDIBX mask(256, 64, 8);
  int32_t x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Compose(*glyph, colour, mask, true, 0, 0xFF0000, 0xFFFFFF, true, true,
                                     0, border, Rect{x, 4, x + 24, 28}));
    x = (x + 28) % 200;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GlyphCompose)->Arg(0)->Arg(2);

}  // namespace
}  // namespace kova
// ---- End of the glyph rasteriser's block. ----

// ---- Markup and layout: a page of 2,000 characters (kanji, kana and ASCII, with ruby and a few
// tags), 640 pixels wide at size 24. ----
#include "common/cp932.h"
#include "text/layout.h"
#include "text/nxword.h"

namespace kova {
namespace {

std::string BenchPage() {
  const std::string sentence = *cp932::FromUtf8(
      "吾輩は<RUBY VALUE=\"ねこ\">猫</RUBY>である。名前はまだ無い。<B>どこで</B>生れたか"
      "とんと見当がつかぬ。Something in English, too. <FONT COLOR=#FF0000>「赤い字」</FONT>"
      "も<A HREF=\"x\">リンク</A>もある。<BR>");
  std::string text;
  TNxWord probe;
  while (probe.Count() < 2000) {
    text += sentence;
    probe.SetText(text);
  }
  return text;
}

void MarkupParse(benchmark::State& state) {
  const std::string text = BenchPage();
  TNxWord doc;
  for (auto _ : state) {
    doc.SetText(text);
    benchmark::DoNotOptimize(doc.Count());
  }
  state.SetItemsProcessed(state.iterations() * doc.Count());
}
BENCHMARK(MarkupParse);

void LayoutPage2000(benchmark::State& state) {
  TNxWord doc;
  doc.SetText(BenchPage());
  doc.settings.fontSize = 24;
  doc.settings.height = 0;
  for (auto _ : state) {
    doc.settings.width = 640;
    LayoutDocument(doc);
    benchmark::DoNotOptimize(doc.pages.size());
  }
  state.SetItemsProcessed(state.iterations() * doc.Count());
}
BENCHMARK(LayoutPage2000);

void NxWordStreamRoundTrip(benchmark::State& state) {
  TNxWord doc;
  doc.SetText(BenchPage());
  for (auto _ : state) {
    const Bytes b = doc.SaveToBytes();
    TNxWord again;
    ByteReader r(b, "bench");
    again.LoadFromStream(r);
    benchmark::DoNotOptimize(again.Count());
  }
  state.SetItemsProcessed(state.iterations() * doc.Count());
}
BENCHMARK(NxWordStreamRoundTrip);

}  // namespace
}  // namespace kova
// ---- End of the markup and layout block. ----
