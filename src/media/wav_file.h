// RIFF WAVE files: the reader that finds the format and the sample data of a file held in memory,
// and the writers the audio capture and the tests make WAV files with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "common/bytes.h"
#include "media/pcm.h"

namespace kova {

// Format tags a WAV file may carry in "fmt ".
inline constexpr uint16_t kWaveTagPcm = 1;
inline constexpr uint16_t kWaveTagFloat = 3;
inline constexpr uint16_t kWaveTagExtensible = 0xFFFE;

// The header of a WAV file as written, before any reduction to 16 bits.
struct WavInfo {
  // The effective codec: the tag, or the sub-format's tag for WAVE_FORMAT_EXTENSIBLE.
  uint16_t codec = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t avgBytes = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  // The sample data: offset and length in the file (a data chunk longer than the file is
  // clamped to the bytes there, and rounded down to whole frames for PCM and float).
  size_t dataOffset = 0;
  size_t dataSize = 0;

  // Integer PCM of 8/16/24/32 bits or 32-bit float: decoded by this project's own reader.
  bool Plain() const;
};

// Reads the RIFF structure. Throws FormatError (file and offset) when the chunks are damaged,
// "fmt " or "data" is missing, or the format is out of range (1..8 channels, 1,000..384,000 Hz;
// for plain PCM also block alignment = channels x bits / 8). Codecs other than plain PCM are
// reported as they are, for FFmpeg to decode.
WavInfo ReadWavInfo(std::span<const uint8_t> file, const std::string& name);

// How WriteWav lays out "fmt ".
enum class WavHeader { kPlain, kExtensible };

// A whole WAV file of `format` (tag 1 PCM or 3 float; with kExtensible the tag becomes the
// sub-format) holding `data`, which should be whole frames.
Bytes WriteWav(const PcmFormat& format, std::span<const uint8_t> data,
               WavHeader header = WavHeader::kPlain);

// Writes a WAV file on disk piece by piece; the RIFF and data sizes are patched by Finish (or
// the destructor), so a capture of unknown length ends up a valid file.
class WavFileWriter {
 public:
  // Throws Error when the file cannot be created.
  WavFileWriter(const std::string& path, const PcmFormat& format);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Throws Error when the disk refuses the bytes or the file would pass 4 GiB.
  void Append(std::span<const uint8_t> data);
  // Patches the sizes and closes the file; throws Error on a write failure.
  void Finish();
  uint64_t DataBytes() const { return dataBytes_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
};

}  // namespace kova
