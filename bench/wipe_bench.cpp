// Screen transitions: the cost of one frame of every registered type at 800x600 and 1920x1080,
// the cost of Prepare (masks, rule maps, tables, block lists), and the mask composition row on
// the plain and the SSE2 path.
//
// Frames alternate the progress between a quarter and a half of the duration, so every frame
// redraws (a mask type skips a frame whose mask value is unchanged, which would time nothing).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gfx/dibx.h"
#include "gfx/pixel_kernels.h"
#include "gfx/wipe.h"
#include "gfx/wipe_mask.h"

namespace kova {
namespace {

constexpr int32_t kDuration = 100000;

struct Screens {
  TDIBX target, out, in;
  Screens(int w, int h) : target(w, h), out(w, h), in(w, h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        out.SetPixel(x, y, static_cast<uint32_t>(x * 3 + y * 5) & 0xFFFFFF);
        in.SetPixel(x, y, static_cast<uint32_t>(x * 7 ^ y * 11) & 0xFFFFFF);
      }
  }
};

void Frame(benchmark::State& state, int type, int w, int h) {
  Screens s(w, h);
  auto wipe = CreateWipe(type, s.target, s.out, s.in);
  wipe->duration = kDuration;
  wipe->Prepare();
  bool half = false;
  for (auto _ : state) {
    half = !half;
    wipe->progress = half ? kDuration / 2 : kDuration / 4;
    wipe->Step();
    benchmark::DoNotOptimize(s.target.Lock(0, 0));
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void PrepareCost(benchmark::State& state, int type, int w, int h) {
  Screens s(w, h);
  auto wipe = CreateWipe(type, s.target, s.out, s.in);
  wipe->duration = kDuration;
  for (auto _ : state) {
    wipe->Prepare();
    benchmark::ClobberMemory();
  }
}

void Compose(benchmark::State& state, bool sse2, bool binary) {
  const MaskComposeRow row = sse2 ? MaskComposeSse2() : MaskComposePlain();
  if (!row) {
    state.SkipWithError("no SSE2 path");
    return;
  }
  const int n = 1920 * 1080;
  std::vector<uint32_t> d(n), out(n, 0x123456), in(n, 0xABCDEF);
  std::vector<uint8_t> m(n);
  for (int i = 0; i < n; ++i)
    m[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    row(d.data(), out.data(), in.data(), m.data(), n, binary);
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(n * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

const int kRegistered = [] {
  const std::pair<int, int> sizes[] = {{800, 600}, {1920, 1080}};
  for (int type : BuiltinWipes().Types())
    for (auto [w, h] : sizes) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(("Frame/type" + std::to_string(type) + "/" + size).c_str(),
                                   Frame, type, w, h)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("Prepare/type" + std::to_string(type) + "/" + size).c_str(),
                                   PrepareCost, type, w, h)
          ->Unit(benchmark::kMicrosecond);
    }
  for (bool sse2 : {false, true})
    for (bool binary : {false, true})
      benchmark::RegisterBenchmark((std::string("ComposeRow/") + (sse2 ? "sse2" : "plain") +
                                    (binary ? "/binary" : "/blended") + "/1920x1080")
                                       .c_str(),
                                   Compose, sse2, binary)
          ->Unit(benchmark::kMicrosecond);
  return 0;
}();

}  // namespace
}  // namespace kova
