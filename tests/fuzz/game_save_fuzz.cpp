// Random bytes as the parts of a game save loaded into a running game: the first byte picks the
// save version, the rest are the parts (the game tables last). A load either fails and leaves the running game byte for
// byte as it was, or gives a game that saves again; the game is then put back for the next input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/player.h"
#include "authoring/asset_forms.h"
#include "authoring/title_build.h"
#include "common/bytes.h"
#include "common/error.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A title with a box, a label, a message box with text in the history, variables, a game table
// and a status table, and a call frame, played until it waits.
struct RunningGame {
  fs::path dir;
  std::unique_ptr<kova::Player> player;
  kova::Bytes state;

  RunningGame() {
    char name[] = "/tmp/kova-fuzz-save-XXXXXX";
    dir = ::mkdtemp(name);
    fs::create_directories(dir / "src");
    Write(dir / "src/kova.kps", "title = \"F\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
    Write(dir / "src/main.kss",
          "VarNew name=\"n\" type=int init={7} scope=global\n"
          "VarNew name=\"s\" type=str init={\"日本語\"} scope=global\n"
          "BoxNew name={\"b\"} parent={\"\"} left={1} top={2} width={30} height={20} "
          "color={255}\n"
          "Caption name={\"l\"} parent={\"b\"} text={\"ラベル\"}\n"
          "MesNew name={\"m\"} left={0} top={20} width={64} height={28} fontheight={12} "
          "delay={0} textdelay={0}\n"
          "TextIns text=<<END box={\"m\"} record={1} wait={0}\n"
          "こんにちは\n"
          "END\n"
          "Calc expr={DBCreateTable(\"routes\", 1)}\n"
          "Calc expr={DBAddField(\"id\", 1)}\n"
          "Calc expr={DBInsert(3)}\n"
          "Calc expr={DBCreateTable(\"cast\", 0)}\n"
          "Calc expr={DBAddField(\"name\", 4, 8)}\n"
          "Calc expr={DBAddField(\"hp\", 1)}\n"
          "Calc expr={DBAddField(\"rate\", 2)}\n"
          "Calc expr={DBAddField(\"on\", 3)}\n"
          "Calc expr={DBInsert(\"太郎\", 12, 1.5, 1)}\n"
          "Calc expr={DBInsert(\"次郎\", 7, 0.25, 0)}\n"
          "Call page=\"sub.ksb\" index=0\n");
    Write(dir / "src/sub.kss", "Wait time={30}\nWait\n");
    kova::authoring::BuildOptions build{dir / "src", dir / "out"};
    kova::authoring::RegisterAuthorForms(build.converters);
    kova::authoring::BuildTitle(build);
    kova::PlayerOptions o;
    o.folders = {dir / "out"};
    o.headless = true;
    o.frames = 10;
    o.saveDir = dir / "saves";
    player = std::make_unique<kova::Player>(std::move(o));
    player->Run();
    state = Save();
  }
  ~RunningGame() {
    player.reset();
    fs::remove_all(dir);
  }
  kova::Bytes Save() {
    kova::ByteWriter w;
    player->GameSaveParts().Write(w, 134);
    return w.Take();
  }
  void Load(std::span<const uint8_t> parts, int version) {
    kova::SaveHeader h;
    h.version = version;
    kova::ByteReader r(parts, "fuzz");
    player->GameSaveParts().Load(r, h);
  }
};

RunningGame* game = nullptr;

}  // namespace

// fontconfig keeps part of its configuration where the leak checker cannot see it; that is
// the library's affair, not a leak of the player.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// The game is built and started once, before the inputs run. KOVA_FUZZ_WRITE_SEED=FILE writes
// its own parts as an input (the version byte 27 picks 134), the seed of a save this title reads.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static RunningGame running;
  game = &running;
  if (const char* seed = std::getenv("KOVA_FUZZ_WRITE_SEED"))
    Write(seed, std::string(1, '\x1b') + std::string(running.state.begin(), running.state.end()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int version = 107 + data[0] % 28;
  try {
    game->Load(std::span<const uint8_t>(data + 1, size - 1), version);
  } catch (const kova::Error&) {
    if (game->Save() != game->state) {
      std::fprintf(stderr, "a failed load changed the running game\n");
      __builtin_trap();
    }
    return 0;
  }
  game->Save();
  game->Load(game->state, 134);
  return 0;
}
