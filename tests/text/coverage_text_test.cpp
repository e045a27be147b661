// Captions drawn outside the scene (the window's dock buttons).
#include "text/coverage_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/cp932.h"
#include "text/font_pixels.h"

namespace kova {
namespace {

TEST(CoverageText, DockCaptionsHaveInkAndProportionalWidths) {
  TFontPixelManager glyphs;
  const std::string font = cp932::FromUtf8("ＭＳ Ｐゴシック").value_or("");
  const CoverageImage exit = RenderCoverageLine(glyphs, cp932::FromUtf8("終了").value_or(""), font, 12);
  const CoverageImage change =
      RenderCoverageLine(glyphs, cp932::FromUtf8("画面切替").value_or(""), font, 12);
  for (const CoverageImage* c : {&exit, &change}) {
    EXPECT_EQ(c->height, 12);
    ASSERT_EQ(c->coverage.size(), static_cast<size_t>(c->width) * 12);
    EXPECT_EQ(*std::max_element(c->coverage.begin(), c->coverage.end()), 255);
    // Not every pixel is ink: the strokes stand on an empty ground.
    EXPECT_LT(std::count_if(c->coverage.begin(), c->coverage.end(), [](uint8_t v) { return v; }),
              static_cast<long>(c->coverage.size()));
  }
  EXPECT_GT(change.width, exit.width);  // four characters against two
  EXPECT_GE(exit.width, 2 * 10);
  EXPECT_TRUE(RenderCoverageLine(glyphs, "", font, 12).coverage.empty());
  EXPECT_TRUE(RenderCoverageLine(glyphs, "ab", font, 0).coverage.empty());
}

}  // namespace
}  // namespace kova
