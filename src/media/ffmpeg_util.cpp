/*
 * Sends FFmpeg's warnings and errors to a sink chosen per thread, and sets FFmpeg's global log
 * level, log callback and allocation ceiling once per process through a static local initializer.
 * It also turns FFmpeg error codes into text and works out the position that an AVIOContext seek
 * callback returns. The sink and the log prefix state are thread_local, so each thread's lines go
 * only to the sink that thread installed.
 */
#include "media/ffmpeg_util.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdarg>

namespace kova::media_detail {

namespace {

// 256 << 20 is 268,435,456 bytes, which is 256 MiB.
constexpr size_t kMaxAllocBytes = size_t{256} << 20;
constexpr int kLogLineBytes = 512;

thread_local FfmpegLogSink* tLogSink = nullptr;
// The print_prefix state of av_log_format_line2, kept between calls on each thread so that a line
// built over several calls gets its prefix only once.
thread_local int tPrintPrefix = 1;

// Warnings and errors only: a damaged file says what is wrong, a good one stays quiet.
void LogCallback(void* avcl, int level, const char* fmt, va_list args) {
  // In FFmpeg a higher level number means less severe, so this drops info, verbose and debug
  // lines.
  if (level > AV_LOG_WARNING || tLogSink == nullptr) return;
  char line[kLogLineBytes];
  // Lines longer than the 512-byte buffer are cut short.
  av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &tPrintPrefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) tLogSink->LogLine(text);
}

}  // namespace

void SetUpFfmpegOnce() {
  // A static local is set up only once, even when several threads call at the same time, so the
  // globals are set a single time.
  static const bool done = [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&LogCallback);
    // Hardened: no single FFmpeg allocation may pass 256 MiB.
    av_max_alloc(kMaxAllocBytes);
    return true;
  }();
  (void)done;
}

FfmpegLogSink* SetThreadLogSink(FfmpegLogSink* sink) {
  FfmpegLogSink* previous = tLogSink;
  tLogSink = sink;
  return previous;
}

std::string AvText(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}

int64_t AvioSeekTarget(int64_t offset, int whence, int64_t position, int64_t size) {
  // AVSEEK_SIZE asks for the stream size and does not move the position.
  if (whence & AVSEEK_SIZE) return size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = position;
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return -1;
  }
  // For example, SEEK_END with size 100 and offset -30 gives base 100 and returns 70, while offset
  // 10 there returns -1.
  if (offset < -base || offset > size - base) return -1;
  return base + offset;
}

}  // namespace kova::media_detail
