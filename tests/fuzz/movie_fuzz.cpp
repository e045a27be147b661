// Opening any movie and showing its first pictures: the first byte picks the name the file is
// probed by, the rest is the file. Opening refuses it with MediaError, or the movie shows a
// picture of the size it announced, plays a few frames and is deleted while its thread runs.
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "media/movie.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

// The game clock runs 50 ms a frame; the device takes every frame's samples.
class Host final : public kova::MovieHost {
 public:
  int64_t GameClockMs() override { return clock; }
  bool Clocked() const override { return true; }
  void AttachSoundtrack(kova::MovieSoundtrack* t) override { tracks.push_back(t); }
  void DetachSoundtrack(kova::MovieSoundtrack* t) override { std::erase(tracks, t); }
  void Frame(kova::TMovie& movie) {
    clock += 50;
    movie.Pump();
    std::vector<int16_t> mix(2 * 2205);
    for (kova::MovieSoundtrack* t : tracks) {
      t->FillAhead(2205);
      t->AddInto(mix.data(), 2205);
    }
  }
  int64_t clock = 0;
  std::vector<kova::MovieSoundtrack*> tracks;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"f.mpg", "f.avi", "f.wmv", "f.mp4"};
  const std::string name = kNames[data[0] % 4];
  const kova::Bytes file(data + 1, data + size);
  Host host;
  std::unique_ptr<kova::TMovie> movie;
  try {
    movie = kova::TMovie::Open(std::make_unique<kova::TNxBigMemoryStream>(file), name, host);
  } catch (const kova::MediaError&) {
    return 0;
  }
  const kova::MovieInfo& info = movie->Info();
  Check(info.width >= 1 && info.width <= 8192 && info.height >= 1 && info.height <= 8192,
        "a size out of range");
  Check(info.lengthMs >= 0, "a negative length");
  movie->Play();
  for (int i = 0; i < 8; ++i) {
    host.Frame(*movie);
    const kova::TDIBSurface& p = movie->Picture();
    Check(p.Width() == info.width && p.Height() == info.height, "a picture of another size");
    Check(movie->PositionMs() >= 0, "a negative position");
  }
  movie->SetPositionMs(movie->LengthMs() / 2);
  host.Frame(*movie);
  movie.reset();
  Check(host.tracks.empty(), "a soundtrack left plugged in");
  return 0;
}
