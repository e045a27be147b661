// Reads arbitrary bytes as a bitmap file, a PNG and a JPEG; every picture that decodes must come
// back pixel for pixel through the PNG writer.
#include <cstddef>
#include <cstdint>

#include "gfx/codecs.h"
#include "picture_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  try {
    kova::fuzz::CheckPngRoundTrip(kova::ReadBmp(in, "fuzz.bmp"));
  } catch (const kova::DamagedPicture&) {
  }
  try {
    kova::fuzz::CheckPngRoundTrip(kova::ReadPng(in, "fuzz.png"));
  } catch (const kova::DamagedPicture&) {
  }
  try {
    kova::fuzz::CheckPngRoundTrip(kova::ReadJpeg(in, "fuzz.jpg"));
  } catch (const kova::DamagedPicture&) {
  }
  return 0;
}
