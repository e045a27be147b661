// Game saves of a scene of 500 objects (499 boxes and a message box) with a history of 1,000
// entries: writing and reading the parts in memory, and SaveGame/LoadGame through save.dat on
// disk (archive, atomic replace with fsync).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/player.h"
#include "authoring/asset_forms.h"
#include "authoring/title_build.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// The script sets up a message box and 499 boxes, then loops back to the label "again". Each pass
// adds one recorded line and increments k. The jump repeats while k < 1001, and the history cap is
// raised to 2000 beforehand.
const char* kMain =
    "VarNew name=\"i\" type=int init={0} scope=global\n"
    "VarNew name=\"k\" type=int init={0} scope=global\n"
    "Calc expr={@HistoryMaxCount = 2000}\n"
    "MesNew name={\"m\"} left={0} top={400} width={640} height={80} fontheight={16} delay={0} "
    "textdelay={0}\n"
    "WhileInit init={i = 0}\n"
    "While cond={i < 499} exit=auto\n"
    "  BoxNew name={\"b\" ++ i} parent={\"\"} left={i % 600} top={i % 380} width={20} "
    "height={20} color={i * 4999}\n"
    "WhileLoop step={i = i + 1} head=auto\n"
    "Label name=\"again\"\n"
    "TextIns text=<<END box={\"m\"} record={1} wait={0}\n"
    "A line of the story that the history keeps, number <VAR k>.\n"
    "END\n"
    "Calc expr={k = k + 1}\n"
    "Jump index=:again cond={k < 1001}\n"
    "Wait\n";

// Builds the title from this script in a fresh temporary folder, then runs a headless player on
// the output. The result is the live scene that the save benchmarks work on.
struct Game {
  fs::path dir;
  std::unique_ptr<Player> player;

  Game() {
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array, not a string
    // literal.
    char name[] = "/tmp/kova-bench-save-XXXXXX";
    dir = ::mkdtemp(name);
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src/kova.kps")
        << "title = \"B\"\nscreen = 640 480\nstart = \"main.ksb\"\n";
    std::ofstream(dir / "src/main.kss") << kMain;
    authoring::BuildOptions build{dir / "src", dir / "out"};
    authoring::RegisterAuthorForms(build.converters);
    authoring::BuildTitle(build);
    PlayerOptions o;
    o.folders = {dir / "out"};
    o.headless = true;
    o.frames = 3;
    player = std::make_unique<Player>(std::move(o));
    player->Run();
  }
  // The player is destroyed first, so it no longer holds the folder when the folder is removed.
  ~Game() {
    player.reset();
    fs::remove_all(dir);
  }
  Bytes Parts() {
    ByteWriter w;
    // 134 is the version passed to Write, and BM_LoadParts loads with a header of the same
    // version.
    player->GameSaveParts().Write(w, 134);
    return w.Take();
  }
};

// A function-local static, so the game is built once, outside any timed loop, and shared by all
// four benchmarks.
Game& TheGame() {
  static Game game;
  return game;
}

void BM_WriteParts(benchmark::State& state) {
  Game& g = TheGame();
  size_t bytes = 0;
  for (auto _ : state) {
    const Bytes b = g.Parts();
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteParts)->Unit(benchmark::kMillisecond);

void BM_LoadParts(benchmark::State& state) {
  Game& g = TheGame();
  // The parts are written once, and each iteration reads them through a new ByteReader from the
  // start.
  const Bytes parts = g.Parts();
  SaveHeader h;
  h.version = 134;
  for (auto _ : state) {
    ByteReader r(parts, "bench");
    g.player->GameSaveParts().Load(r, h);
  }
}
BENCHMARK(BM_LoadParts)->Unit(benchmark::kMillisecond);

void BM_SaveGameToDisk(benchmark::State& state) {
  Game& g = TheGame();
  for (auto _ : state)
    g.player->Project()->SaveGame(1, "", "bench", 0);
  // Records the size of save.dat as it is after the last save.
  state.counters["file bytes"] = static_cast<double>(fs::file_size(g.dir / "out" / "save.dat"));
}
BENCHMARK(BM_SaveGameToDisk)->Unit(benchmark::kMillisecond);

void BM_LoadGameFromDisk(benchmark::State& state) {
  Game& g = TheGame();
  // Saves once before the loop, so slot 1 exists and every timed LoadGame reads it.
  g.player->Project()->SaveGame(1, "", "bench", 0);
  for (auto _ : state)
    g.player->Project()->LoadGame(1);
}
BENCHMARK(BM_LoadGameFromDisk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
