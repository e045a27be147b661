// Text layout: measures glyphs, breaks lines where the Japanese rules allow, applies alignment
// and indents, aligns glyphs of different heights in a row and breaks pages at the height.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "text/nxword.h"

namespace kova {

// The cell of a glyph (sets its width and height).
void MeasureGlyph(const TNxWord& doc, TWdGlyph& g);
// Whether a line may break before g when p (or none) precedes it.
bool BreakAllowed(const TWdGlyph* p, const TWdGlyph& g);
// Whether a character code may not begin / may not end a line.
bool IsNoBeginChar(uint16_t code);
bool IsNoEndChar(uint16_t code);

// Lays glyphs first..last (clamped) of the document out into `pages` (appended). A document
// width of 0 becomes the widest row's width.
void LayoutGlyphs(TNxWord& doc, std::vector<std::unique_ptr<TWdPage>>& pages, int first, int last);
// Frees the document's pages and lays every glyph out into them.
void LayoutDocument(TNxWord& doc);
// Lays the rows of a page out horizontally and vertically and sets its height.
void LayoutPage(const TNxWord& doc, TWdPage& page);
void LayoutRow(TWdRow& row);

// The fully visible glyph of the page at the absolute point, or none.
TWdGlyph* HitTest(const TWdPage& page, int32_t x, int32_t y);

}  // namespace kova
