// One render checked by eye and kept: a message box page with ruby, an outlined word, a link, a
// shadow, bold and italic. It holds only with the font file and FreeType release it was made
// with; elsewhere the test is skipped (the structural tests hold everywhere).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/cp932.h"
#include "gfx/codecs.h"
#include "text/font_pixels.h"
#include "text/text_preview.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

uint64_t Fnv1a(const Bytes& data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

TEST(TextGolden, PreviewMatchesTheRenderCheckedByEye) {
  TFontPixelManager glyphs;
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(glyphs.Faces().Library(), &major, &minor, &patch);
  const std::string face = glyphs.Faces().Resolve(std::string()).path;
  // The font and FreeType release the picture was made with: IPAGothic 003.03 (Debian
  // fonts-ipafont-gothic 00303-23) and FreeType 2.12.1.
  constexpr uint64_t kPinnedFont = 0x0dc84137dc85334cull;
  const uint64_t font = Fnv1a(ReadWholeFile(face));
  if (major != 2 || minor != 12 || patch != 1 || font != kPinnedFont)
    GTEST_SKIP() << "made with FreeType 2.12.1 and a pinned IPAGothic; here FreeType " << major
                 << "." << minor << "." << patch << " and " << face << " (" << std::hex << font
                 << ")";
  TextPreviewOptions options;
  options.width = 240;
  options.size = 20;
  const std::string markup =
      cp932::FromUtf8(
          "吾輩は<RUBY VALUE=\"ねこ\">猫</RUBY>である。<FONT COLOR=\"#C00000\" BORDER=2 "
          "BCOLOR=\"#000000\">名前</FONT>は<A HREF=\"x\">まだ</A><FONT SHADOW=2 "
          "SCOLOR=\"#808080\">無い</FONT>。<B>Bold</B> <I>it</I>")
          .value_or("");
  const TextPreview got = RenderTextPreview(markup, options, glyphs);
  const char* root = std::getenv("KOVA_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const std::filesystem::path path = std::filesystem::path(root) / "tests/text/golden/preview.png";
  const TDIBSurface want = ReadPng(ReadWholeFile(path), "preview.png");
  ASSERT_EQ(got.picture.Width(), want.Width());
  ASSERT_EQ(got.picture.Height(), want.Height());
  int differing = 0;
  for (int32_t y = 0; y < want.Height(); ++y)
    for (int32_t x = 0; x < want.Width(); ++x)
      differing += (got.picture.GetPixel(x, y) & 0xFFFFFF) != want.NativeToRGB(want.GetPixel(x, y));
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace kova
