// Opening any sound file: the first byte picks the kind (WAV, Ogg, Windows Media), the rest is
// the file. Opening refuses it with MediaError or gives a decoder that reads to its end without
// passing its size; at most a few MB are decoded per input so that long announced lengths (read
// as silence) do not stall the run.
#include <cstdio>
#include <memory>

#include "media/pcm.h"

namespace {

constexpr size_t kChunk = 16384;
constexpr int64_t kMaxDecodedBytes = 4 << 20;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr kova::MediaKind kKinds[] = {kova::MediaKind::kWav, kova::MediaKind::kOgg,
                                               kova::MediaKind::kWindowsMedia};
  const kova::MediaKind kind = kKinds[data[0] % 3];
  auto file = std::make_shared<const kova::Bytes>(data + 1, data + size);
  std::unique_ptr<kova::PcmDecoder> d;
  try {
    d = kova::OpenPcmDecoder(file, kind, "f");
  } catch (const kova::MediaError&) {
    return 0;
  }
  const kova::PcmFormat& f = d->Format();
  Check(f.channels >= 1 && f.channels <= 8 && f.blockAlign > 0, "a format out of range");
  Check(d->Size() >= 0 && d->LengthMs() >= 0, "a negative size");
  std::vector<uint8_t> buf(kChunk);
  int64_t total = 0;
  while (total < kMaxDecodedBytes) {
    const size_t n = d->Read(buf.data(), buf.size());
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    Check(d->Position() <= d->Size(), "read past the size");
  }
  // Converting what the decoder gives must work for every format it reports.
  kova::SampleConverter c(f);
  std::vector<int16_t> out(2 * 1024);
  const size_t need = std::min(c.SourceBytesFor(1024), buf.size());
  c.Convert(std::span(buf).first(need), out);
  d->SetPosition(d->Size() / 2);
  Check(d->Position() <= d->Size(), "a seek past the size");
  return 0;
}
