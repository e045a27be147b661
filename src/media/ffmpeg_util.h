// What the sound decoder and the movies share of FFmpeg: the process-wide set-up, owners of its
// objects, its error texts and the limits a hostile file meets.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>

namespace kova::media_detail {

inline constexpr int kIoBufferBytes = 32 * 1024;
inline constexpr int64_t kProbeBytes = 1 << 20;
inline constexpr int64_t kAnalyzeMicroseconds = 1'000'000;
inline constexpr int kMaxPacketBytes = 16 << 20;

// Where FFmpeg's log lines go while the calling thread works for one file.
class FfmpegLogSink {
 public:
  virtual ~FfmpegLogSink() = default;
  virtual void LogLine(const std::string& line) = 0;
};

// Sets FFmpeg up once per process: the log callback (lines reach the calling thread's sink, or
// nowhere) and a ceiling for every single allocation. Both are FFmpeg's own globals, set before
// any decoder runs and never changed, so decoders on several threads do not race.
void SetUpFfmpegOnce();
// The sink of the calling thread's FFmpeg log (nil: dropped); the previous one is returned.
FfmpegLogSink* SetThreadLogSink(FfmpegLogSink* sink);

std::string AvText(int rc);

// What an AVIOContext seek callback answers: the size for AVSEEK_SIZE, else the new position
// (SEEK_SET, SEEK_CUR or SEEK_END; AVSEEK_FORCE ignored), or -1 outside 0..size.
int64_t AvioSeekTarget(int64_t offset, int whence, int64_t position, int64_t size);

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoCloser {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

}  // namespace kova::media_detail
