#include "media/movie_decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "media/ffmpeg_util.h"
#include "media/pcm.h"

namespace kova::media_detail {

namespace {

constexpr int kChannels = 2;
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kDefaultFrameMs = 40;
// Silence put before a soundtrack that starts after the picture: at most this much.
constexpr int64_t kMaxLeadInFrames = int64_t{10} * MovieDecoder::kSoundRate;
constexpr int kMaxSoundChannels = 8;
constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 384'000;
constexpr int kMaxReadFailures = 64;
constexpr int64_t kFirstSeekBackMs = 1000;

// Hardened: only the containers movies come in are probed; the others (playlists, image
// sequences, concatenation lists) could reach other files or need none of this.
constexpr const char* kContainers =
    "avi,asf,mpeg,mpegts,mpegvideo,m4v,h264,hevc,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,flv,ogg,"
    "nut,dv,rm,wav,mp3";

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The movie's stream as FFmpeg reads it: every read and seek under the stream's lock.
struct StreamIo {
  std::mutex lock;
  std::unique_ptr<TNxBigStream> stream;

  static int Read(void* self, uint8_t* buf, int size) {
    auto* io = static_cast<StreamIo*>(self);
    std::lock_guard guard(io->lock);
    const size_t n = io->stream->Read(buf, static_cast<size_t>(std::max(size, 0)));
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
  }
  static int64_t Seek(void* self, int64_t offset, int whence) {
    auto* io = static_cast<StreamIo*>(self);
    std::lock_guard guard(io->lock);
    const int64_t to =
        AvioSeekTarget(offset, whence, io->stream->Position(), io->stream->Size());
    if (to >= 0 && !(whence & AVSEEK_SIZE)) io->stream->SetPosition(to);
    return to;
  }
};

// Nested files (a playlist's entries) are never opened.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool SideFits(int64_t side) { return side >= 1 && side <= MovieDecoder::kMaxSide; }

}  // namespace

struct MovieDecoder::State {
  std::string name;
  StreamIo io;
  std::unique_ptr<AVIOContext, IoCloser> ioContext;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> video, audio;
  int videoStream = -1, audioStream = -1;
  std::unique_ptr<SwsContext, SwsCloser> scaler;
  int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
  std::unique_ptr<SwrContext, SwrCloser> resampler;
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0, resamplerFormat = -1;
  std::unique_ptr<AVPacket, PacketCloser> packet;
  std::unique_ptr<AVFrame, FrameCloser> picture, soundFrame;
  MovieInfo info;
  int64_t startUs = 0;     // the container's start: time 0 of the movie
  int64_t frameMs = kDefaultFrameMs;
  int64_t pictureMs = 0, lastPictureMs = -1;
  std::vector<int16_t> sound;
  bool demuxEnded = false, videoDrained = false, audioDrained = false;
  int readFailures = 0, badPackets = 0;  // in a row
  // The first sound after opening or a seek starts at this sample.
  bool aligning = true;
  int64_t soundTarget = 0;
  // The last seek, while its landing is checked.
  bool checkingSeek = false;
  int64_t seekMs = 0, seekBackMs = 0, soundSinceSeek = 0;

  ~State() { av_channel_layout_uninit(&resamplerLayout); }

  [[noreturn]] void Fail(const std::string& what) const { throw MediaError(name + ": " + what); }

  void OpenContainer() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) Fail("no memory for the reader");
    ioContext.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &io, &StreamIo::Read, nullptr,
                                       &StreamIo::Seek));
    if (!ioContext) {
      av_free(buffer);
      Fail("no memory for the reader");
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) Fail("no memory for the container");
    ctx->pb = ioContext.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = &RefuseNestedOpen;
    // Hardened: FFmpeg probes at most 1 MiB and 1 s of a movie.
    ctx->probesize = kProbeBytes;
    ctx->max_analyze_duration = kAnalyzeMicroseconds;
    ctx->format_whitelist = av_strdup(kContainers);
    // The name only helps the probe by its extension; FFmpeg reads nothing but the stream.
    const int rc = avformat_open_input(&ctx, name.c_str(), nullptr, nullptr);
    if (rc < 0) Fail("the container cannot be read (" + AvText(rc) + ")");  // ctx freed
    format.reset(ctx);
    const int found = avformat_find_stream_info(ctx, nullptr);
    if (found < 0) Fail("the streams cannot be read (" + AvText(found) + ")");
    if (ctx->start_time != AV_NOPTS_VALUE) startUs = ctx->start_time;
  }

  std::unique_ptr<AVCodecContext, CodecCloser> OpenCodec(int stream) {
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) Fail(std::string("no decoder for '") + avcodec_get_name(par->codec_id) + "'");
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
    if (!ctx) Fail("no memory for the decoder");
    if (avcodec_parameters_to_context(ctx.get(), par) < 0) Fail("bad codec parameters");
    // The movie's own thread decodes; the codec's threads stay off.
    ctx->thread_count = 1;
    return ctx;
  }

  void OpenVideo() {
    const int found = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (found < 0) Fail("no picture stream");
    videoStream = found;
    video = OpenCodec(found);
    // Hardened: sizes are checked before anything is allocated for the pictures.
    const int w = video->width, h = video->height;
    if (!SideFits(w) || !SideFits(h))
      Fail("a picture of " + std::to_string(w) + " x " + std::to_string(h));
    const int rc = avcodec_open2(video.get(), video->codec, nullptr);
    if (rc < 0) Fail("the decoder refuses the pictures (" + AvText(rc) + ")");
    AVStream* st = format->streams[found];
    int64_t shownWidth = w;
    const AVRational sar = av_guess_sample_aspect_ratio(format.get(), st, nullptr);
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
      shownWidth = av_rescale(w, sar.num, sar.den);
    if (!SideFits(shownWidth) || shownWidth * h > kMaxPicturePixels)
      Fail("a picture shown at " + std::to_string(shownWidth) + " x " + std::to_string(h));
    info.width = static_cast<int32_t>(shownWidth);
    info.height = h;
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
      info.frameRateNum = rate.num;
      info.frameRateDen = rate.den;
      frameMs = std::max<int64_t>(1, av_rescale(kMsPerSecond, rate.den, rate.num));
    }
    int64_t us = format->duration;
    if (us <= 0 && st->duration > 0) us = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    info.lengthMs = static_cast<int32_t>(std::clamp<int64_t>((us + kUsPerMs / 2) / kUsPerMs, 0,
                                                             INT32_MAX));
  }

  // A soundtrack the decoder cannot play leaves the movie silent rather than unplayable.
  void OpenAudio() {
    const int found =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
    if (found < 0) return;
    auto ctx = OpenCodec(found);
    const int channels = ctx->ch_layout.nb_channels;
    if (channels < 1 || channels > kMaxSoundChannels || ctx->sample_rate < kMinSoundRate ||
        ctx->sample_rate > kMaxSoundRate)
      return;
    if (avcodec_open2(ctx.get(), ctx->codec, nullptr) < 0) return;
    audioStream = found;
    audio = std::move(ctx);
    const AVCodecParameters* par = format->streams[found]->codecpar;
    int bits = par->bits_per_coded_sample;
    if (bits <= 0) bits = 8 * av_get_bytes_per_sample(audio->sample_fmt);
    info.audio = true;
    info.audioFormat = MakePcmFormat(static_cast<uint16_t>(channels),
                                     static_cast<uint32_t>(audio->sample_rate),
                                     static_cast<uint16_t>(std::clamp(bits, 8, 32)));
  }

  void SendPacket() {
    AVPacket* p = packet.get();
    const int rc = av_read_frame(format.get(), p);
    if (rc < 0) {
      // A demuxer that lost its way (after a seek into the middle of a pack) finds the next
      // packet on the next call; only an error of the reader itself, or no packet for long,
      // is damage.
      const bool ended = rc == AVERROR_EOF || avio_feof(format->pb);
      if (!ended && (format->pb->error || ++readFailures > kMaxReadFailures))
        Fail("damaged movie data (" + AvText(rc) + ")");
      if (!ended) return;
      demuxEnded = true;
      avcodec_send_packet(video.get(), nullptr);
      if (audio) avcodec_send_packet(audio.get(), nullptr);
      return;
    }
    readFailures = 0;
    AVCodecContext* codec = p->stream_index == videoStream   ? video.get()
                            : p->stream_index == audioStream ? audio.get()
                                                             : nullptr;
    // Hardened: packets above 16 MiB are refused as damage.
    if (codec && p->size > kMaxPacketBytes) {
      const int size = p->size;
      av_packet_unref(p);
      Fail("a packet of " + std::to_string(size) + " bytes");
    }
    const int sent = codec ? avcodec_send_packet(codec, p) : 0;
    av_packet_unref(p);
    // A packet the decoder cannot use (the rest of a frame cut by a seek, a damaged one) is
    // dropped; many in a row, or any other failure, end the movie.
    if (sent == AVERROR_INVALIDDATA && ++badPackets <= kMaxReadFailures) return;
    if (sent < 0 && sent != AVERROR(EAGAIN)) Fail("a damaged packet (" + AvText(sent) + ")");
    if (sent >= 0) badPackets = 0;
  }

  int64_t MsOf(int64_t pts, const AVRational& timeBase) const {
    return FloorDiv(av_rescale_q(pts, timeBase, AV_TIME_BASE_Q) - startUs, kUsPerMs);
  }

  // True when a picture came; false when the decoder wants more data or has ended.
  bool ReceivePicture() {
    av_frame_unref(picture.get());
    const int rc = avcodec_receive_frame(video.get(), picture.get());
    if (rc == AVERROR(EAGAIN)) return false;
    if (rc == AVERROR_EOF) {
      videoDrained = true;
      return false;
    }
    if (rc < 0) Fail("damaged pictures (" + AvText(rc) + ")");
    if (!SideFits(picture->width) || !SideFits(picture->height) || picture->format < 0)
      Fail("a picture of " + std::to_string(picture->width) + " x " +
           std::to_string(picture->height));
    const int64_t pts = picture->best_effort_timestamp;
    pictureMs = pts != AV_NOPTS_VALUE
                    ? MsOf(pts, format->streams[videoStream]->time_base)
                    : (lastPictureMs < 0 ? 0 : lastPictureMs + frameMs);
    lastPictureMs = pictureMs;
    return true;
  }

  void MakeResampler(const AVFrame* f) {
    const bool same = resampler && resamplerRate == f->sample_rate &&
                      resamplerFormat == f->format &&
                      av_channel_layout_compare(&resamplerLayout, &f->ch_layout) == 0;
    if (same) return;
    const int channels = f->ch_layout.nb_channels;
    if (channels < 1 || channels > kMaxSoundChannels || f->sample_rate < kMinSoundRate ||
        f->sample_rate > kMaxSoundRate)
      Fail("sound of " + std::to_string(channels) + " channels at " +
           std::to_string(f->sample_rate) + " Hz");
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, channels);
    else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
      Fail("bad channel layout");
    AVChannelLayout out{};
    av_channel_layout_default(&out, kChannels);
    SwrContext* swr = nullptr;
    const int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kSoundRate, &in,
                                       static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                       nullptr);
    av_channel_layout_uninit(&out);
    // Mono is heard at full level on both sides, not at the -3 dB of a centre speaker.
    if (rc >= 0 && channels == 1) {
      const double both[kChannels] = {1.0, 1.0};
      swr_set_matrix(swr, both, 1);
    }
    resampler.reset(swr);
    av_channel_layout_uninit(&resamplerLayout);
    resamplerLayout = in;
    resamplerRate = f->sample_rate;
    resamplerFormat = f->format;
    if (rc < 0 || swr_init(swr) < 0) {
      resampler.reset();
      Fail("the resampler refuses the sound");
    }
  }

  // Appends the resampled frame (nil: what the resampler still holds) to `sound`.
  void Resample(const AVFrame* f) {
    if (f) MakeResampler(f);
    if (!resampler) return;
    const int in = f ? f->nb_samples : 0;
    const int outMax = swr_get_out_samples(resampler.get(), in);
    if (outMax <= 0) return;
    const size_t at = sound.size();
    sound.resize(at + static_cast<size_t>(outMax) * kChannels);
    auto* out = reinterpret_cast<uint8_t*>(sound.data() + at);
    const int n = swr_convert(resampler.get(), &out, outMax,
                              f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, in);
    if (n < 0) Fail("the resampler failed");
    sound.resize(at + static_cast<size_t>(n) * kChannels);
  }

  // The first sound after opening or a seek begins exactly at soundTarget: silence before a
  // later start, the samples before it cut.
  void Align(int64_t pts) {
    if (!aligning || sound.empty()) return;
    int64_t start = soundTarget;
    if (pts != AV_NOPTS_VALUE) {
      const AVRational tb = format->streams[audioStream]->time_base;
      start = FloorDiv((av_rescale_q(pts, tb, AV_TIME_BASE_Q) - startUs) * kSoundRate,
                       AV_TIME_BASE);
    }
    const auto frames = static_cast<int64_t>(sound.size() / kChannels);
    if (start > soundTarget) {
      const int64_t lead = std::min(start - soundTarget, kMaxLeadInFrames);
      sound.insert(sound.begin(), static_cast<size_t>(lead) * kChannels, 0);
    } else if (start < soundTarget) {
      const int64_t cut = std::min(soundTarget - start, frames);
      sound.erase(sound.begin(), sound.begin() + cut * kChannels);
      if (cut == frames) return;  // wholly before the target: the next one is aligned
    }
    aligning = false;
  }

  // Demuxers without an index (MPEG program streams) may land after the key frame before the
  // target: their first picture comes later than the target, or none before the end. Then the
  // seek goes further back, and the sound goes on from where it stopped.
  bool SeekLandedLate(int64_t firstPictureMs) {
    if (!checkingSeek) return false;
    if (firstPictureMs <= seekMs || seekMs - seekBackMs < -kFirstSeekBackMs) {
      checkingSeek = false;
      return false;
    }
    SeekTo(static_cast<int32_t>(std::max<int64_t>(seekMs - seekBackMs, 0)));
    seekBackMs *= 2;
    soundTarget = seekMs * kSoundRate / kMsPerSecond + soundSinceSeek;
    return true;
  }

  void SeekTo(int32_t ms) {
    // In the picture stream's own units, rounded down: a key frame at or before the target.
    const AVRational tb = format->streams[videoStream]->time_base;
    const int64_t ts =
        av_rescale_q_rnd(startUs + int64_t{ms} * kUsPerMs, AV_TIME_BASE_Q, tb, AV_ROUND_DOWN);
    int rc = av_seek_frame(format.get(), videoStream, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) rc = avformat_seek_file(format.get(), videoStream, INT64_MIN, ts, ts, 0);
    if (rc < 0) Fail("cannot seek to " + std::to_string(ms) + " ms (" + AvText(rc) + ")");
    avcodec_flush_buffers(video.get());
    if (audio) avcodec_flush_buffers(audio.get());
    resampler.reset();
    demuxEnded = false;
    videoDrained = false;
    audioDrained = false;
    lastPictureMs = -1;
    aligning = true;
  }

  // True when sound came; false when the decoder wants more data or has ended.
  bool ReceiveSound() {
    sound.clear();
    AVFrame* f = soundFrame.get();
    const int rc = avcodec_receive_frame(audio.get(), f);
    if (rc == AVERROR(EAGAIN)) return false;
    if (rc == AVERROR_EOF) {
      audioDrained = true;
      Resample(nullptr);
      Align(AV_NOPTS_VALUE);
      return !sound.empty();
    }
    if (rc < 0) Fail("damaged sound (" + AvText(rc) + ")");
    Resample(f);
    Align(f->best_effort_timestamp);
    av_frame_unref(f);
    return !sound.empty();
  }
};

MovieDecoder::MovieDecoder(std::unique_ptr<TNxBigStream> source, const std::string& name)
    : s_(std::make_unique<State>()) {
  SetUpFfmpegOnce();
  s_->name = name;
  s_->io.stream = std::move(source);
  s_->OpenContainer();
  s_->OpenVideo();
  s_->OpenAudio();
  s_->packet.reset(av_packet_alloc());
  s_->picture.reset(av_frame_alloc());
  s_->soundFrame.reset(av_frame_alloc());
  if (!s_->packet || !s_->picture || !s_->soundFrame) s_->Fail("no memory for the decoder");
}

MovieDecoder::~MovieDecoder() = default;

const MovieInfo& MovieDecoder::Info() const { return s_->info; }
const std::string& MovieDecoder::Name() const { return s_->name; }

MovieDecoder::Unit MovieDecoder::Next() {
  State& s = *s_;
  for (;;) {
    if (!s.videoDrained && s.ReceivePicture()) {
      if (!s.SeekLandedLate(s.pictureMs)) return Unit::kPicture;
      continue;
    }
    if (s.audio && !s.audioDrained && s.ReceiveSound()) {
      s.soundSinceSeek += static_cast<int64_t>(s.sound.size() / kChannels);
      return Unit::kSound;
    }
    if (s.videoDrained && (!s.audio || s.audioDrained)) {
      if (!s.SeekLandedLate(INT64_MAX)) return Unit::kEnd;
      continue;
    }
    if (s.demuxEnded) {
      // Both decoders were flushed and neither has anything more to give.
      s.videoDrained = true;
      s.audioDrained = true;
      continue;
    }
    s.SendPacket();
  }
}

int64_t MovieDecoder::PictureMs() const { return s_->pictureMs; }

void MovieDecoder::ScaleInto(TDIBSurface& out) {
  State& s = *s_;
  const AVFrame* f = s.picture.get();
  if (out.Width() != s.info.width || out.Height() != s.info.height || out.BitCount() != 32)
    out.SetSize(s.info.width, s.info.height, 32);
  if (!s.scaler || s.scalerWidth != f->width || s.scalerHeight != f->height ||
      s.scalerFormat != f->format) {
    // Bilinear: pictures keep their edges at the movie's own size and stay smooth when the
    // pixel aspect stretches them.
    s.scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                  s.info.width, s.info.height, AV_PIX_FMT_BGR0, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr));
    if (!s.scaler) s.Fail(std::string("pictures in ") +
                          (av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format))
                               ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format))
                               : "an unknown format") +
                          " cannot be shown");
    s.scalerWidth = f->width;
    s.scalerHeight = f->height;
    s.scalerFormat = f->format;
  }
  uint8_t* dst[4] = {out.Data().data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(out.Pitch()), 0, 0, 0};
  sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
}

std::span<const int16_t> MovieDecoder::Sound() const { return s_->sound; }

void MovieDecoder::Seek(int32_t ms) {
  State& s = *s_;
  s.SeekTo(ms);
  s.seekMs = ms;
  s.seekBackMs = kFirstSeekBackMs;
  s.checkingSeek = ms > 0;
  s.soundSinceSeek = 0;
  s.soundTarget = int64_t{ms} * kSoundRate / kMsPerSecond;
}

}  // namespace kova::media_detail
