// Components that act over time: the scene's update of 1,000 timers and of 1,000 property
// motions per frame, the EUC-JP conversion of a 1 MiB download, and what the frame thread
// spends per frame on 8 downloads of 10 MiB from a server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "common/euc_jp.h"
#include "platform/curl_http.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/prop_motion.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "scene/timer.h"
#include "testutil/http_server.h"

namespace kova {
namespace {

struct BuiltinTable {
  ControlTypes types;
  BuiltinTable() { RegisterSceneControls(types); }
};

// The table is a base so that it is built before the scene and outlives it.
struct ClockedScene : BuiltinTable {
  TKovaBaseList scene{types, 640, 480};
  SceneServices services;
  int32_t clock = 0;
  ClockedScene() {
    services.scene = &scene;
    services.gameClock = [this] { return clock; };
    scene.SetServices(&services);
  }
  void Frame() {
    clock += 16;
    scene.SetFrameDelta(16);
    scene.Update();
  }
};

// 1,000 timers of staggered delays whose events are handled every frame.
void BM_UpdateThousandTimers(benchmark::State& state) {
  ClockedScene s;
  for (int i = 0; i < 1000; ++i) {
    auto* t = dynamic_cast<TKovaTimer*>(s.scene.CreateByType(LT_TIMER));
    t->SetName("t" + std::to_string(i));
    t->SetProp(PR_ONNOTIFY, PropValue::Str("tick.ksb"));
    t->SetProp(PR_DELAY, PropValue::Int(100 + i % 900));
  }
  for (auto _ : state) {
    s.Frame();
    s.scene.Events().Clear();
  }
  state.counters["timers"] = 1000;
}
BENCHMARK(BM_UpdateThousandTimers)->Unit(benchmark::kMicrosecond);

// 1,000 motions, each moving the left of its own box over a span that never ends here.
void BM_UpdateThousandPropMotions(benchmark::State& state) {
  ClockedScene s;
  for (int i = 0; i < 1000; ++i) {
    auto* b = s.scene.Make<TKovaBox>();
    b->SetParent(&s.scene.ActiveScreen());
    b->SetName("b" + std::to_string(i));
    b->SetBounds(i % 600, i % 400, 8, 8);
    auto* m = dynamic_cast<TKovaPropMotion*>(s.scene.CreateByType(LT_PROPMOTION));
    m->SetTargetName(b->GetName());
    m->SetProperty(PR_LEFT);
    m->SetEndValue(600);
    m->SetDuration(1 << 30);
    m->SetMode(static_cast<uint8_t>(i % 3));
  }
  for (auto _ : state)
    s.Frame();
  state.counters["motions"] = 1000;
}
BENCHMARK(BM_UpdateThousandPropMotions)->Unit(benchmark::kMicrosecond);

void BM_EucJpToSjis1MiB(benchmark::State& state) {
  // Kanji pairs, kana and line breaks, as a Japanese page has them.
  Bytes euc;
  const uint8_t piece[] = {0xB4, 0xC1, 0xA4, 0xA2, 0x8E, 0xB1, 'a', '\r', '\n', 0xC9, 0xBD};
  while (euc.size() < (size_t{1} << 20))
    euc.insert(euc.end(), std::begin(piece), std::end(piece));
  for (auto _ : state)
    benchmark::DoNotOptimize(EucJpToSjis(euc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * euc.size()));
}
BENCHMARK(BM_EucJpToSjis1MiB)->Unit(benchmark::kMillisecond);

// One frame's pump while 8 downloads of 10 MiB run; the 16 ms between frames are not timed.
// When all have arrived, 8 more start.
void BM_FramePumpEightDownloads(benchmark::State& state) {
  test::TestHttpServer server;
  test::HttpReply big;
  big.body = std::string(size_t{1} << 20, 'k');
  big.repeat = 10;
  server.Route("/big", big);
  CurlHttp http;
  int running = 0;
  int64_t bytes = 0;
  std::vector<std::shared_ptr<Bytes>> bodies;
  const auto startAll = [&] {
    bodies.clear();
    for (int i = 0; i < 8; ++i) {
      bodies.push_back(std::make_shared<Bytes>());
      ++running;
      http.Start(server.Url("/big"), bodies.back(), [&](bool) { --running; });
    }
  };
  startAll();
  for (auto _ : state) {
    http.Pump();
    state.PauseTiming();
    if (running == 0) {
      for (const auto& b : bodies)
        bytes += static_cast<int64_t>(b->size());
      startAll();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    state.ResumeTiming();
  }
  http.CancelAll();
  state.counters["received_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_FramePumpEightDownloads)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
}  // namespace kova
