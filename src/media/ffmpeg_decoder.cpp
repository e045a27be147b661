// Windows Media audio, and the WAV codecs the project's own reader does not decode, through
// FFmpeg: libavformat over the file in memory (a custom AVIOContext), libavcodec, and
// libswresample to 16-bit samples.
extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "media/decoders.h"
#include "media/ffmpeg_util.h"

namespace kova::media_detail {

namespace {

constexpr int kSampleBytes = 2;

// GUIDs of the ASF objects that mark protected content (content encryption, extended content
// encryption, advanced content encryption), as they are stored.
constexpr std::array<std::array<uint8_t, 16>, 3> kProtectionGuids = {{
    {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11, 0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC,
     0x6E},
    {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C, 0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28,
     0x9C},
    {0x33, 0x85, 0x05, 0x43, 0x81, 0x69, 0xE6, 0x49, 0x9B, 0x74, 0xAD, 0x12, 0xCB, 0x86, 0xD5,
     0x8C},
}};
constexpr size_t kAsfHeaderSizeAt = 16;

// Protected files fail to open: any protection object inside the ASF header refuses the file.
void RefuseProtected(std::span<const uint8_t> file, const std::string& name) {
  ByteReader r(file, name);
  r.Skip(kAsfHeaderSizeAt);
  const uint64_t headerSize = r.U64();
  const std::span<const uint8_t> header =
      file.first(static_cast<size_t>(std::min<uint64_t>(headerSize, file.size())));
  for (const auto& guid : kProtectionGuids)
    if (std::search(header.begin(), header.end(), guid.begin(), guid.end()) != header.end())
      throw MediaError(name + ": the file is protected");
}

struct MemoryIo {
  std::shared_ptr<const Bytes> file;
  int64_t pos = 0;

  static int Read(void* self, uint8_t* buf, int size) {
    auto* m = static_cast<MemoryIo*>(self);
    const int64_t left = static_cast<int64_t>(m->file->size()) - m->pos;
    const int n = static_cast<int>(std::min<int64_t>(size, left));
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(buf, m->file->data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
  }
  static int64_t Seek(void* self, int64_t offset, int whence) {
    auto* m = static_cast<MemoryIo*>(self);
    const auto size = static_cast<int64_t>(m->file->size());
    const int64_t to = AvioSeekTarget(offset, whence, m->pos, size);
    if (to >= 0 && !(whence & AVSEEK_SIZE)) m->pos = to;
    return to;
  }
};

bool Accepted(FfmpegSource source, AVCodecID id) {
  if (source == FfmpegSource::kWav) return true;
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMALOSSLESS;
}

// One opening of the file: demuxer, decoder and resampler, decoding forward from the start.
class Pipeline {
 public:
  Pipeline(std::shared_ptr<const Bytes> file, FfmpegSource source, const std::string& name)
      : name_(name) {
    io_state_.file = std::move(file);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) Fail("no memory for the reader");
    io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &io_state_, &MemoryIo::Read, nullptr,
                                 &MemoryIo::Seek));
    if (!io_) {
      av_free(buffer);
      Fail("no memory for the reader");
    }
    OpenContainer(source);
    OpenCodec(source);
    OpenResampler(source);
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) Fail("no memory for packets");
  }

  const PcmFormat& Format() const { return format_; }
  // Frames the container announces (0 when it does not say).
  int64_t AnnouncedFrames() const {
    const AVStream* st = format_ctx_->streams[stream_];
    int64_t us = 0;
    if (st->duration > 0) {
      us = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
    } else if (format_ctx_->duration > 0) {
      us = format_ctx_->duration;
    }
    return av_rescale(us, format_.rate, AV_TIME_BASE);
  }

  // Up to `bytes` more bytes of PCM; fewer at the end of the data or after damage (then
  // Damaged() is true and nothing more comes).
  size_t Read(uint8_t* dst, size_t bytes) {
    size_t got = 0;
    while (got < bytes && !damaged_) {
      if (pendingAt_ < pending_.size()) {
        const size_t n = std::min(bytes - got, pending_.size() - pendingAt_);
        std::memcpy(dst + got, pending_.data() + pendingAt_, n);
        pendingAt_ += n;
        got += n;
        continue;
      }
      try {
        if (!Refill()) break;
      } catch (const MediaError&) {
        damaged_ = true;
      }
    }
    return got;
  }
  bool Damaged() const { return damaged_; }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw MediaError(name_ + ": " + what); }

  void OpenContainer(FfmpegSource source) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) Fail("no memory for the container");
    ctx->pb = io_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Hardened: FFmpeg probes at most 1 MiB and 1 s of a sound file.
    ctx->probesize = kProbeBytes;
    ctx->max_analyze_duration = kAnalyzeMicroseconds;
    const AVInputFormat* demuxer =
        av_find_input_format(source == FfmpegSource::kWindowsMedia ? "asf" : "wav");
    const int rc = avformat_open_input(&ctx, nullptr, demuxer, nullptr);
    if (rc < 0) Fail("the container cannot be read (" + AvText(rc) + ")");  // ctx freed by FFmpeg
    format_ctx_.reset(ctx);
    const int found = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (found < 0) Fail("no sound stream");
    stream_ = found;
  }

  void OpenCodec(FfmpegSource source) {
    const AVCodecParameters* par = format_ctx_->streams[stream_]->codecpar;
    if (!Accepted(source, par->codec_id))
      Fail(std::string("sound codec '") + avcodec_get_name(par->codec_id) + "' is not played");
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) Fail(std::string("no decoder for '") + avcodec_get_name(par->codec_id) + "'");
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) Fail("no memory for the decoder");
    if (avcodec_parameters_to_context(codec_.get(), par) < 0) Fail("bad codec parameters");
    const int channels = codec_->ch_layout.nb_channels;
    if (channels < 1 || channels > 8) Fail(std::to_string(channels) + " channels");
    if (codec_->sample_rate < 1000 || codec_->sample_rate > 384000)
      Fail(std::to_string(codec_->sample_rate) + " Hz");
    const int rc = avcodec_open2(codec_.get(), codec, nullptr);
    if (rc < 0) Fail("the decoder refuses the stream (" + AvText(rc) + ")");
  }

  void OpenResampler(FfmpegSource source) {
    const bool windowsMedia = source == FfmpegSource::kWindowsMedia;
    const int channels =
        windowsMedia ? kOutputChannels : std::min(codec_->ch_layout.nb_channels, 2);
    const int rate = windowsMedia ? static_cast<int>(kOutputRate) : codec_->sample_rate;
    format_ = MakePcmFormat(static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                            8 * kSampleBytes);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    AVChannelLayout inLayout;
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&inLayout, codec_->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &codec_->ch_layout) < 0)
      Fail("bad channel layout");
    SwrContext* swr = nullptr;
    const int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                       codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    swr_.reset(swr);
    if (rc < 0 || swr_init(swr) < 0) Fail("the resampler refuses the format");
  }

  // Decodes the next frame into pending_; false at the end of the data.
  bool Refill() {
    pending_.clear();
    pendingAt_ = 0;
    while (!ended_) {
      const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
      if (rc == 0) {
        Convert(frame_.get());
        av_frame_unref(frame_.get());
        if (!pending_.empty()) return true;
        continue;
      }
      if (rc == AVERROR_EOF) {
        ended_ = true;
        break;
      }
      if (rc != AVERROR(EAGAIN)) Fail("damaged sound data (" + AvText(rc) + ")");
      SendPacket();
    }
    Convert(nullptr);  // what the resampler still holds
    return !pending_.empty();
  }

  void SendPacket() {
    for (;;) {
      const int rc = av_read_frame(format_ctx_.get(), packet_.get());
      if (rc < 0) {
        avcodec_send_packet(codec_.get(), nullptr);  // drain
        return;
      }
      const bool ours = packet_->stream_index == stream_;
      // Hardened: packets above 16 MiB are refused as damage.
      if (ours && packet_->size > kMaxPacketBytes) {
        av_packet_unref(packet_.get());
        Fail("a packet of " + std::to_string(packet_->size) + " bytes");
      }
      const int sent = ours ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) Fail("damaged sound data (" + AvText(sent) + ")");
      if (ours) return;
    }
  }

  void Convert(const AVFrame* frame) {
    const int inSamples = frame ? frame->nb_samples : 0;
    const int outMax = swr_get_out_samples(swr_.get(), inSamples);
    if (outMax <= 0) return;
    const size_t frameBytes = format_.blockAlign;
    pending_.resize(static_cast<size_t>(outMax) * frameBytes);
    uint8_t* out = pending_.data();
    const int n =
        swr_convert(swr_.get(), &out, outMax,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (n < 0) Fail("the resampler failed");
    pending_.resize(static_cast<size_t>(n) * frameBytes);
  }

  std::string name_;
  MemoryIo io_state_;
  std::unique_ptr<AVIOContext, IoCloser> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_ctx_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  int stream_ = -1;
  PcmFormat format_;
  std::vector<uint8_t> pending_;
  size_t pendingAt_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
};

// The size is the length the container announces, in whole output frames: data past it is cut,
// and a stream that ends cleanly before it is padded with silence, so GetSize, GetLen and the
// bytes read agree. A seek reopens the file and decodes forward to the target: exact, at the
// cost of decoding the part before it.
class FfmpegDecoder : public DecoderBase {
 public:
  FfmpegDecoder(std::unique_ptr<Pipeline> pipeline, std::shared_ptr<const Bytes> file,
                FfmpegSource source, const std::string& name, int64_t size)
      : DecoderBase(pipeline->Format(), size),
        pipeline_(std::move(pipeline)),
        file_(std::move(file)),
        source_(source),
        name_(name) {}

  size_t Read(uint8_t* dst, size_t bytes) override {
    const size_t want = Clip(bytes) / Format().blockAlign * Format().blockAlign;
    size_t got = 0;
    if (!failed_) {
      got = pipeline_->Read(dst, want);
      // Hardened: a decode error in the middle ends the stream: Read returns short, then 0.
      failed_ = pipeline_->Damaged();
      if (!failed_) {
        // The data ended cleanly before the announced size: silence up to it.
        std::memset(dst + got, 0, want - got);
        got = want;
      }
    }
    Advance(got);
    return got;
  }

 protected:
  void Seek(int64_t bytes) override {
    failed_ = false;
    try {
      pipeline_ = std::make_unique<Pipeline>(file_, source_, name_);
      std::vector<uint8_t> scratch(64 * 1024);
      int64_t left = bytes;
      while (left > 0) {
        const size_t ask = static_cast<size_t>(std::min<int64_t>(left, scratch.size()));
        const size_t n = pipeline_->Read(scratch.data(), ask);
        if (n == 0) break;  // the rest is silence up to the size
        left -= static_cast<int64_t>(n);
      }
      failed_ = pipeline_->Damaged();
    } catch (const MediaError&) {
      failed_ = true;
    }
  }

 private:
  std::unique_ptr<Pipeline> pipeline_;
  std::shared_ptr<const Bytes> file_;
  FfmpegSource source_;
  std::string name_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PcmDecoder> OpenFfmpegDecoder(std::shared_ptr<const Bytes> file,
                                              FfmpegSource source, const std::string& name) {
  SetUpFfmpegOnce();
  if (source == FfmpegSource::kWindowsMedia) RefuseProtected(*file, name);
  auto pipeline = std::make_unique<Pipeline>(file, source, name);
  const int64_t frames = pipeline->AnnouncedFrames();
  if (frames <= 0) throw MediaError(name + ": the length of the sound is unknown");
  // Hardened: a length the ms counters cannot hold (over 24 days) is refused as damage.
  if (frames / pipeline->Format().rate > INT32_MAX / 1000)
    throw MediaError(name + ": announces " + std::to_string(frames) + " frames");
  const int64_t size = frames * pipeline->Format().blockAlign;
  return std::make_unique<FfmpegDecoder>(std::move(pipeline), std::move(file), source, name, size);
}

}  // namespace kova::media_detail
