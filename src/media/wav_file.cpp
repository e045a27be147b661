#include "media/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace kova {

namespace {

constexpr size_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kMinFmtBytes = 16;
constexpr size_t kExtensibleFmtBytes = 40;
constexpr uint16_t kMinChannels = 1, kMaxChannels = 8;
constexpr uint32_t kMinRate = 1'000, kMaxRate = 384'000;
constexpr uint64_t kMaxRiffBytes = UINT32_MAX;

struct FmtChunk {
  uint16_t codec, channels;
  uint32_t rate, avgBytes;
  uint16_t blockAlign, bits;
};

FmtChunk ReadFmt(ByteReader& r, size_t chunkSize) {
  const size_t start = r.Pos();
  // Hardened: a "fmt " chunk under 16 bytes (40 when extensible) is refused, not read short.
  if (chunkSize < kMinFmtBytes) r.Fail("fmt chunk of " + std::to_string(chunkSize) + " bytes");
  FmtChunk f{};
  f.codec = r.U16();
  f.channels = r.U16();
  f.rate = r.U32();
  f.avgBytes = r.U32();
  f.blockAlign = r.U16();
  f.bits = r.U16();
  if (f.codec == kWaveTagExtensible) {
    if (chunkSize < kExtensibleFmtBytes)
      r.FailAt(start, "extensible fmt chunk of " + std::to_string(chunkSize) + " bytes");
    r.Skip(2 + 2 + 4);  // extra size, valid bits, channel mask
    // The sub-format GUID begins with the codec's tag.
    f.codec = r.U16();
  }
  r.Seek(start);
  return f;
}

// Hardened: 1..8 channels, 1,000..384,000 Hz and a block alignment above 0; anything else is
// damage rather than a sound to guess at.
void CheckFmt(const FmtChunk& f, ByteReader& r) {
  if (f.channels < kMinChannels || f.channels > kMaxChannels)
    r.Fail(std::to_string(f.channels) + " channels");
  if (f.rate < kMinRate || f.rate > kMaxRate) r.Fail(std::to_string(f.rate) + " Hz");
  if (f.blockAlign == 0) r.Fail("block alignment 0");
}

bool PlainCodec(uint16_t codec, uint16_t bits) {
  if (codec == kWaveTagPcm) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return codec == kWaveTagFloat && bits == 32;
}

}  // namespace

bool WavInfo::Plain() const {
  return PlainCodec(codec, bits);
}

WavInfo ReadWavInfo(std::span<const uint8_t> file, const std::string& name) {
  ByteReader r(file, name);
  if (!r.Match("RIFF")) r.Fail("not a RIFF file");
  const uint32_t riffSize = r.U32();
  if (!r.Match("WAVE")) r.Fail("not a WAVE file");
  // Hardened: the RIFF size only bounds the chunks when it is smaller than the file; one too
  // small to hold "WAVE" leaves no room for chunks rather than an end before the reader.
  const size_t end = std::max<uint64_t>(
      r.Pos(), std::min<uint64_t>(file.size(), uint64_t{riffSize} + kChunkHeaderBytes));
  std::optional<FmtChunk> fmt;
  WavInfo info;
  bool haveData = false;
  while (!haveData && end - r.Pos() >= kChunkHeaderBytes) {
    const std::string id = r.Str(4);
    const size_t chunkAt = r.Pos();
    const uint32_t size = r.U32();
    const size_t left = end - r.Pos();
    if (id == "data") {
      if (!fmt) r.FailAt(chunkAt, "data chunk before the fmt chunk");
      info.dataOffset = r.Pos();
      // Hardened: a data chunk longer than the file is clamped to the bytes there.
      info.dataSize = std::min<size_t>(size, left);
      haveData = true;
      break;
    }
    if (size > left)
      r.FailAt(chunkAt, "chunk '" + id + "' of " + std::to_string(size) + " bytes, only " +
                            std::to_string(left) + " left");
    if (id == "fmt ") {
      if (fmt) r.FailAt(chunkAt, "a second fmt chunk");
      fmt = ReadFmt(r, size);
      CheckFmt(*fmt, r);
    }
    // Hardened: chunk sizes are checked against the bytes left. Chunks are padded to even sizes;
    // a missing pad byte at the very end is tolerated.
    r.Skip(size);
    if ((size & 1) != 0 && r.Pos() < end) r.Skip(1);
  }
  if (!fmt) r.Fail("no fmt chunk");
  if (!haveData) r.Fail("no data chunk");
  info.codec = fmt->codec;
  info.channels = fmt->channels;
  info.rate = fmt->rate;
  info.avgBytes = fmt->avgBytes;
  info.blockAlign = fmt->blockAlign;
  info.bits = fmt->bits;
  if (info.Plain()) {
    // Hardened: plain PCM must have block alignment = channels x bits / 8, the frame size the
    // data is read in.
    const uint32_t frame = uint32_t{info.channels} * (info.bits / 8);
    if (info.blockAlign != frame)
      r.FailAt(info.dataOffset, "block alignment " + std::to_string(info.blockAlign) + " for " +
                                    std::to_string(info.channels) + " channels of " +
                                    std::to_string(info.bits) + " bits");
    info.dataSize -= info.dataSize % frame;
  }
  return info;
}

namespace {

void WriteFmt(ByteWriter& w, const PcmFormat& format, WavHeader header) {
  const bool extensible = header == WavHeader::kExtensible;
  w.Raw("fmt ");
  w.U32(extensible ? kExtensibleFmtBytes : kMinFmtBytes);
  w.U16(extensible ? kWaveTagExtensible : format.tag);
  w.U16(format.channels);
  w.U32(format.rate);
  w.U32(format.rate * format.blockAlign);
  w.U16(format.blockAlign);
  w.U16(format.bits);
  if (!extensible) return;
  w.U16(kExtensibleFmtBytes - kMinFmtBytes - 2);
  w.U16(format.bits);
  w.U32(format.channels == 1 ? 0x4 : 0x3);  // centre, or front left and right
  // {000000tt-0000-0010-8000-00aa00389b71}
  static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  w.U16(format.tag);
  w.Raw(kGuidTail, sizeof kGuidTail);
}

Bytes Header(const PcmFormat& format, WavHeader header, uint32_t dataBytes) {
  ByteWriter w;
  w.Raw("RIFF");
  w.U32(0);
  w.Raw("WAVE");
  WriteFmt(w, format, header);
  w.Raw("data");
  w.U32(dataBytes);
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - kChunkHeaderBytes + dataBytes + (dataBytes & 1)));
  return w.Take();
}

}  // namespace

Bytes WriteWav(const PcmFormat& format, std::span<const uint8_t> data, WavHeader header) {
  Bytes out = Header(format, header, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
  return out;
}

WavFileWriter::WavFileWriter(const std::string& path, const PcmFormat& format) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw Error(path + ": cannot create (" + std::strerror(errno) + ")");
  const Bytes header = Header(format, WavHeader::kPlain, 0);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    std::fclose(file_);
    file_ = nullptr;
    throw Error(path + ": cannot write the header");
  }
}

WavFileWriter::~WavFileWriter() {
  try {
    Finish();
  } catch (const Error&) {
    // A destructor cannot report it; callers that care call Finish.
  }
}

void WavFileWriter::Append(std::span<const uint8_t> data) {
  if (!file_) throw Error(path_ + ": already finished");
  if (dataBytes_ + data.size() + 64 > kMaxRiffBytes)
    throw Error(path_ + ": a WAV file cannot hold more than 4 GiB");
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size())
    throw Error(path_ + ": write failed (" + std::strerror(errno) + ")");
  dataBytes_ += data.size();
}

void WavFileWriter::Finish() {
  if (!file_) return;
  std::FILE* f = file_;
  file_ = nullptr;
  bool ok = true;
  if (dataBytes_ & 1) ok = std::fputc(0, f) != EOF;
  // The data size sits just before the data, whose offset is the plain header's size.
  const long dataSizeAt =
      static_cast<long>(kRiffHeaderBytes + kChunkHeaderBytes + kMinFmtBytes + 4);
  auto patch = [&](long at, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
  };
  const uint64_t riff = dataSizeAt + 4 - kChunkHeaderBytes + dataBytes_ + (dataBytes_ & 1);
  ok = ok && patch(4, static_cast<uint32_t>(riff));
  ok = ok && patch(dataSizeAt, static_cast<uint32_t>(dataBytes_));
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw Error(path_ + ": cannot finish the WAV file");
}

}  // namespace kova
