// Message markup: parsing, VAR expansion and layout must never fail but for the A-without-HREF
// error, and layout must place every glyph once. The first bytes choose a small text area.
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "text/layout.h"
#include "text/nxword.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  kova::TNxWord doc;
  doc.settings.width = data[0] % 64;
  doc.settings.height = data[1] % 64;
  doc.settings.fontSize = data[2] % 24;
  doc.settings.pageBreak = data[0] & 0x80 ? 0 : 1;
  doc.evaluate = [](const std::string& e) -> std::optional<std::string> {
    if (e.empty()) return std::nullopt;
    return e + "\r" + e;
  };
  doc.imageSize = [](const std::string& p) {
    return std::pair<int32_t, int32_t>(static_cast<int32_t>(p.size() % 50),
                                       static_cast<int32_t>(p.size() % 30));
  };
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  try {
    doc.SetText(text);
  } catch (const kova::Error&) {
    return 0;
  }
  doc.ExpandVars();
  kova::LayoutDocument(doc);
  // Every glyph sits in at most one row; all but alignment and indent marks (which a run
  // may carry along) in exactly one.
  std::vector<int> seen(static_cast<size_t>(doc.Count()), 0);
  for (const auto& page : doc.pages)
    for (int r = 0; r < page->RowCount(); ++r)
      for (const kova::TWdGlyph* g : page->Row(r)->Children())
        if (g->Index() >= 0) ++seen[static_cast<size_t>(g->Index())];
  for (int i = 0; i < doc.Count(); ++i) {
    const auto t = doc.Glyph(i)->Type();
    const bool mark = t == kova::GlyphType::kAlign || t == kova::GlyphType::kIndent ||
                      t == kova::GlyphType::kUndent;
    const int n = seen[static_cast<size_t>(i)];
    if (n > 1 || (!mark && n != 1)) {
      std::fprintf(stderr, "glyph %d placed %d times\n", i, n);
      __builtin_trap();
    }
  }
  doc.CollapseVars(0, doc.Count() - 1);
  return 0;
}
