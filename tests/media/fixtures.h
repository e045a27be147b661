// Sound files made at test time: tones and ramps written with the project's WAV writer, and Ogg
// and Windows Media files encoded from them by Debian's oggenc and ffmpeg. A missing tool fails
// the test with a message saying which; it never skips.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/pcm.h"
#include "media/wav_file.h"
#include "testutil/temp_dir.h"

namespace kova::test {

// One sample in [-1, 1] stored in `format`'s bits (8, 16, 24, 32 integer; 32 float with tag 3).
inline void PutSample(Bytes& out, const PcmFormat& format, double v) {
  if (format.tag == kWaveTagFloat) {
    const float f = static_cast<float>(v);
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
    return;
  }
  if (format.bits == 8) {
    out.push_back(static_cast<uint8_t>(std::lround(v * 127.0) + 128));
    return;
  }
  const int bytes = format.bits / 8;
  const double scale = std::ldexp(1.0, format.bits - 1) - 1;
  const auto s = static_cast<int64_t>(std::llround(v * scale));
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * i)));
}

// `seconds` of a sine of `hz` at `amplitude` on every channel.
inline Bytes Tone(const PcmFormat& format, double hz, double seconds, double amplitude = 0.5) {
  Bytes out;
  const auto frames = static_cast<size_t>(std::llround(seconds * format.rate));
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * i / format.rate);
    for (int c = 0; c < format.channels; ++c)
      PutSample(out, format, v);
  }
  return out;
}

inline void RequireTool(const std::string& tool) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("the fixture needs '" + tool +
                             "', which is missing (install it: scripts/install-deps)");
}

// Runs a shell command made of `tool` and its arguments; throws when it fails.
inline void RunTool(const std::string& tool, const std::string& args) {
  RequireTool(tool);
  const std::string cmd = tool + " " + args + " </dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// A 16-bit stereo 44,100 Hz tone as an Ogg Vorbis file.
inline Bytes OggTone(double seconds, uint16_t channels = 2, uint32_t rate = 44'100) {
  const TempDir dir;
  const PcmFormat f = MakePcmFormat(channels, rate, 16);
  dir.Write("in.wav", WriteWav(f, Tone(f, 440, seconds)));
  RunTool("oggenc",
          "-Q -o '" + (dir / "out.ogg").string() + "' '" + (dir / "in.wav").string() + "'");
  return ReadFileBytes(dir / "out.ogg");
}

// `wav` encoded by ffmpeg with `codec` into a file of extension `ext`.
inline Bytes FfmpegEncode(const Bytes& wav, const std::string& codec, const std::string& ext) {
  const TempDir dir;
  dir.Write("in.wav", wav);
  const std::string out = (dir / ("out." + ext)).string();
  RunTool("ffmpeg", "-nostdin -loglevel error -f wav -i '" + (dir / "in.wav").string() + "' -c:a " +
                        codec + " '" + out + "'");
  return ReadFileBytes(out);
}

// A 16-bit stereo 44,100 Hz tone as a wmav2 file.
inline Bytes WmaTone(double seconds) {
  const PcmFormat f = MakePcmFormat(2, 44'100, 16);
  return FfmpegEncode(WriteWav(f, Tone(f, 440, seconds)), "wmav2", "wma");
}

inline std::shared_ptr<const Bytes> Shared(Bytes b) {
  return std::make_shared<const Bytes>(std::move(b));
}

// Everything the decoder gives from its position, read in pieces of `chunk` bytes.
inline Bytes ReadAll(PcmDecoder& d, size_t chunk = 10'000) {
  Bytes out;
  for (;;) {
    const size_t at = out.size();
    out.resize(at + chunk);
    const size_t n = d.Read(out.data() + at, chunk);
    out.resize(at + n);
    if (n == 0) return out;
  }
}

}  // namespace kova::test
