// Movies: decode + scale per picture for a 640 x 480 MPEG-1 and a 1280 x 720 H.264 clip (made by
// ffmpeg in the set-up), with how much of a played frame lands on the frame thread (taking the
// picture and copying it into the control's surface, as a movie drawn as a picture does); and
// the overlay composite into an 800 x 600 screen.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "gfx/dibx.h"
#include "media/movie.h"
#include "media/movie_decoder.h"
#include "media/video_item.h"

namespace kova {
namespace {

struct Clip {
  const char* name;
  const char* args;
};
constexpr Clip kMpeg1 = {"640x480.mpg", "-s 640x480 -c:v mpeg1video -q:v 4"};
constexpr Clip kH264 = {"1280x720.mp4", "-s 1280x720 -c:v libx264 -preset fast -crf 23 -pix_fmt yuv420p"};

// Four seconds of ffmpeg's moving test pattern at 25 frames a second, made once.
const Bytes& ClipBytes(const Clip& clip) {
  static std::map<std::string, Bytes> made;
  auto& bytes = made[clip.name];
  if (!bytes.empty()) return bytes;
  const auto dir = std::filesystem::temp_directory_path() / "kova_movie_bench";
  std::filesystem::create_directories(dir);
  const auto path = dir / clip.name;
  const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                      "testsrc2=size=1280x720:rate=25:duration=4 ") +
                          clip.args + " '" + path.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return bytes;
}

std::unique_ptr<TNxBigStream> StreamOf(const Bytes& b) {
  return std::make_unique<TNxBigMemoryStream>(b);
}

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The decode thread's work for one picture: demux, decode and scale to the screen format.
void DecodeAndScale(benchmark::State& state, const Clip& clip) {
  const Bytes& file = ClipBytes(clip);
  auto decoder = std::make_unique<media_detail::MovieDecoder>(StreamOf(file), clip.name);
  TDIBSurface picture;
  for (auto _ : state) {
    for (;;) {
      const auto unit = decoder->Next();
      if (unit == media_detail::MovieDecoder::Unit::kPicture) break;
      if (unit == media_detail::MovieDecoder::Unit::kEnd) {
        state.PauseTiming();
        decoder = std::make_unique<media_detail::MovieDecoder>(StreamOf(file), clip.name);
        state.ResumeTiming();
      }
    }
    decoder->ScaleInto(picture);
    benchmark::DoNotOptimize(picture.Data().data());
  }
}
void BM_MovieDecodeScaleMpeg1_640x480(benchmark::State& s) { DecodeAndScale(s, kMpeg1); }
void BM_MovieDecodeScaleH264_1280x720(benchmark::State& s) { DecodeAndScale(s, kH264); }
BENCHMARK(BM_MovieDecodeScaleMpeg1_640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieDecodeScaleH264_1280x720)->Unit(benchmark::kMicrosecond);

class BenchHost final : public MovieHost {
 public:
  int64_t GameClockMs() override { return clock; }
  bool Clocked() const override { return true; }
  void AttachSoundtrack(MovieSoundtrack*) override {}
  void DetachSoundtrack(MovieSoundtrack*) override {}
  int64_t clock = 0;
};

// A movie played frame by frame (40 ms each, one new picture a frame): wall time per frame, and
// the frame thread's own CPU time (taking the picture and copying it into FrameSurface).
void PlayFrames(benchmark::State& state, const Clip& clip) {
  const Bytes& file = ClipBytes(clip);
  BenchHost host;
  auto movie = TMovie::Open(StreamOf(file), clip.name, host);
  movie->SetAutoRepeat(true);
  movie->Play();
  TDIBX surface(movie->Info().width, movie->Info().height, 32);
  double frameThreadUs = 0;
  for (auto _ : state) {
    host.clock += 40;
    const double before = ThreadCpuUs();
    movie->Pump();
    if (movie->NeedPaint()) {
      const TDIBSurface& p = movie->Picture();
      for (int32_t y = 0; y < p.Height(); ++y)
        std::memcpy(surface.Row(y), p.ScanLine(y), static_cast<size_t>(p.Width()) * 4);
    }
    frameThreadUs += ThreadCpuUs() - before;
  }
  state.counters["frame_thread_us"] =
      benchmark::Counter(frameThreadUs / static_cast<double>(state.iterations()));
}
void BM_MoviePlayMpeg1_640x480(benchmark::State& s) { PlayFrames(s, kMpeg1); }
void BM_MoviePlayH264_1280x720(benchmark::State& s) { PlayFrames(s, kH264); }
BENCHMARK(BM_MoviePlayMpeg1_640x480)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MoviePlayH264_1280x720)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 640 x 480 movie drawn as an overlay over the whole 800 x 600 screen (nearest sampling).
void BM_OverlayComposite800x600(benchmark::State& state) {
  BenchHost host;
  MediaContext context;
  TVideoManager manager(context);
  TVideoItem item(manager, TMovie::Open(StreamOf(ClipBytes(kMpeg1)), kMpeg1.name, host), false);
  item.Pump();
  item.SetRect({0, 0, 640, 480}, {0, 0, 800, 600});
  item.SetVisible(true);
  TDIBX screen(800, 600, 32);
  const Rect all{0, 0, 800, 600};
  for (auto _ : state) {
    item.DrawOverlay(screen, std::span(&all, 1));
    benchmark::DoNotOptimize(screen.Row(0));
  }
}
BENCHMARK(BM_OverlayComposite800x600)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova
