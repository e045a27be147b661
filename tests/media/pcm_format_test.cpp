/*
 * Checks that a MediaError's what() gives players one fixed message in CP932, while detail() keeps
 * the file, offset and cause.
 */
#include <gtest/gtest.h>

#include "common/cp932.h"
#include "media/pcm.h"

namespace kova {
namespace {

TEST(MediaError, TitlesSeeTheDamagedSoundMessageInTheirCode) {
  const MediaError e("x.wav: offset 12: fmt chunk of 8 bytes");
  EXPECT_EQ(cp932::ToUtf8(e.what()), "サウンドデータが不正です");
  EXPECT_EQ(e.detail(), "x.wav: offset 12: fmt chunk of 8 bytes");
}

}  // namespace
}  // namespace kova
