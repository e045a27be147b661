// WAV files: the RIFF reader and the WAV decoder either refuse the bytes (MediaError or
// FormatError) or give a decoder whose reads to the end come to exactly its size, in whole
// frames, also after a seek. Codecs FFmpeg decodes may end short at damage, never past the size.
#include <cstdio>
#include <memory>

#include "common/error.h"
#include "media/pcm.h"
#include "media/wav_file.h"

namespace {

// Enough to cover the headers and a few frames of every layout; larger inputs just read on.
constexpr size_t kChunk = 4096;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

int64_t ReadToEnd(kova::PcmDecoder& d) {
  std::vector<uint8_t> buf(kChunk);
  int64_t total = 0;
  for (size_t n; (n = d.Read(buf.data(), buf.size())) > 0;) {
    Check(n % d.Format().blockAlign == 0, "a read of part of a frame");
    total += static_cast<int64_t>(n);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = std::make_shared<const kova::Bytes>(data, data + size);
  bool plain = false;
  try {
    const kova::WavInfo info = kova::ReadWavInfo(*file, "f.wav");
    Check(info.dataOffset + info.dataSize <= size, "data past the end of the file");
    plain = info.Plain();
  } catch (const kova::FormatError&) {
  }
  std::unique_ptr<kova::PcmDecoder> d;
  try {
    d = kova::OpenPcmDecoder(file, kova::MediaKind::kWav, "f.wav");
  } catch (const kova::MediaError&) {
    return 0;
  }
  const kova::PcmFormat& f = d->Format();
  Check(f.tag == 1 && f.blockAlign == f.channels * (f.bits / 8), "a format that does not add up");
  Check(f.bits == 8 || f.bits == 16, "more than 16 bits handed out");
  const int64_t read = ReadToEnd(*d);
  Check(plain ? read == d->Size() : read <= d->Size(), "the reads do not come to the size");
  d->SetPosition(d->Size() / 3 + 1);
  Check(d->Position() % f.blockAlign == 0, "a position inside a frame");
  const int64_t rest = d->Position() + ReadToEnd(*d);
  Check(plain ? rest == d->Size() : rest <= d->Size(), "after a seek the reads miss the size");
  return 0;
}
