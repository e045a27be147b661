// kova fire: prints the fire's cooling table, or runs a fire as the player does and prints its
// field or writes the picture it draws, so that authors can preview flames.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "app/player_io.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "common/effect_random.h"
#include "gfx/dibx.h"
#include "gfx/surface.h"
#include "scene/control_types.h"
#include "scene/fire.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova fire --table [--power P]\n"
    "       kova fire --size WxH [--power P] [--zoom ZX,ZY] [--steps N]\n"
    "                 [--seed S | --zero-noise] (--field | -o OUT.png)\n"
    "  --table prints the cooling table, 1024 numbers on one line: for Power P (clamped to\n"
    "  0..255), or without --power the table a fire starts with.\n"
    "  --size runs a fire of W x H cells as the player sets it up and steps it N times (default\n"
    "  25, one second of play); --field prints its cells (one line per row from the top, 16 is\n"
    "  empty), -o writes the picture the player draws over black (W x ZX / 256 by H x ZY / 256\n"
    "  pixels, PNG). Zooms default to 256; values <= 0 become 1. The noise comes from seed S\n"
    "  (default 0) as in a title seeded so, or is all 0 with --zero-noise.\n"
    "  Sizes the player does not simulate (under 3x4, above 4194304 cells or 32768 a side) and "
    "malformed\n"
    "  values exit with status 1.";

// Default number of steps after set-up; the usage text calls 25 one second of play.
constexpr int32_t kDefaultSteps = 25;
// Upper bound for --steps; a larger count is refused by NumberArg with status 1.
constexpr int32_t kMaxSteps = 1000000;

// Malformed values exit with status 1, as the sizes the player refuses do.
int64_t NumberArg(const std::string& s, const char* what, int64_t min, int64_t max) {
  try {
    // ParseNumberArg reports bad input as UsageError, which main turns into status 2. Rethrowing
    // the same message as Error makes main report status 1 instead, matching the refused sizes.
    return ParseNumberArg(s, what, min, max);
  } catch (const UsageError& e) {
    throw Error(e.what());
  }
}

// "AxB" or "A,B" into two whole numbers.
std::pair<int32_t, int32_t> PairArg(const std::string& s, char separator, const char* what) {
  // Splits at the first separator, so "64x48" with 'x' gives {64, 48}. Each half may be any 32-bit
  // signed value; the callers check ranges afterwards.
  const size_t at = s.find(separator);
  if (at == std::string::npos)
    throw Error(std::string(what) + " must be two numbers separated by '" + separator + "'");
  try {
    return {static_cast<int32_t>(NumberArg(s.substr(0, at), what, INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(NumberArg(s.substr(at + 1), what, INT32_MIN, INT32_MAX))};
  } catch (const Error&) {
    // The whole value is named, not the half that failed.
    throw Error(std::string("bad ") + what + ": " + s);
  }
}

// Joins every table entry with single spaces so the whole table prints as one line.
void PrintTable(const FireDecayTable& t) {
  std::string line;
  for (uint8_t v : t) {
    if (!line.empty()) line += ' ';
    line += std::to_string(v);
  }
  std::printf("%s\n", line.c_str());
}

// Settings of a --size run, filled by RunFire and read by FireStage. noise is owned here, while
// the scene services only get its raw pointer, so run must stay alive while the stage is used.
struct FireRun {
  int32_t width = 0, height = 0;
  // Empty means the fire keeps the power it is created with; PR_POWER is set only when --power was
  // given.
  std::optional<int32_t> power;
  int32_t zoomX = 256, zoomY = 256;
  int32_t steps = kDefaultSteps;
  std::unique_ptr<EffectRandom> noise;
};

// A scene of the player's own types with one fire at its top-left corner, stepped once per
// update as the player steps it.
class FireStage {
 public:
  // The controls are registered into types_ before the scene is built from them. Services,
  // including the noise source, are attached before the fire is created and updated.
  explicit FireStage(FireRun& run) {
    RegisterSceneControls(types_);
    scene_ = std::make_unique<TKovaBaseList>(types_, 1, 1);
    services_.effectRandom = run.noise.get();
    scene_->SetServices(&services_);
    // A null result, meaning no object or one that is not a TKovaFire, ends the run with status 1.
    fire_ = dynamic_cast<TKovaFire*>(scene_->CreateByType(LT_FIRE));
    if (!fire_) throw Error("the scene has no fire type");
    fire_->SetParent(&scene_->ActiveScreen());
    fire_->SetProp(PR_ORIGWIDTH, PropValue::Int(run.width));
    fire_->SetProp(PR_ORIGHEIGHT, PropValue::Int(run.height));
    fire_->SetProp(PR_ZOOMX, PropValue::Int(run.zoomX));
    fire_->SetProp(PR_ZOOMY, PropValue::Int(run.zoomY));
    if (run.power) fire_->SetProp(PR_POWER, PropValue::Int(*run.power));
    // Each update advances the scene by one fire step.
    scene_->SetFrameDelta(TKovaFire::kStepMs);
    fire_->Update();  // the set-up
    // N steps follow the set-up update. --steps 0 shows the fire just as it was set up, and the
    // default makes 26 updates in all.
    for (int32_t i = 0; i < run.steps; ++i)
      fire_->Update();
  }

  const TKovaFire& Fire() const { return *fire_; }
  void DrawOnto(TCustomDIBX& target) { fire_->Draw(target); }

 private:
  // Declared before scene_, so it is destroyed after the scene that was built from it and uses it.
  ControlTypes types_;
  SceneServices services_;
  std::unique_ptr<TKovaBaseList> scene_;
  // Points into scene_ and is valid only as long as scene_ is.
  TKovaFire* fire_ = nullptr;
};

// Prints rows from y = 0 downward, with the cells of a row separated by spaces. Per the usage
// text, 16 is an empty cell.
void PrintField(const FireField& f) {
  for (int32_t y = 0; y < f.Height(); ++y) {
    std::string line;
    for (int32_t x = 0; x < f.Width(); ++x) {
      if (x > 0) line += ' ';
      line += std::to_string(f.Cell(x, y));
    }
    std::printf("%s\n", line.c_str());
  }
}

// Width and Height are the zoomed picture size. Per the usage text, a 10x10 fire at zoom 128,128
// gives 10 × 128 / 256 = 5 by 5 pixels.
void WritePicture(FireStage& stage, const std::string& path) {
  const TKovaFire& fire = stage.Fire();
  const int64_t pixels = int64_t{fire.Width()} * fire.Height();
  // Zero or negative sides, for example a small zoom that rounds the picture to nothing, are
  // refused before anything is allocated.
  if (fire.Width() <= 0 || fire.Height() <= 0)
    throw Error("the zoomed fire is " + std::to_string(fire.Width()) + "x" +
                std::to_string(fire.Height()) + " pixels: nothing to draw");
  // The pixel count is taken in 64 bits, so large sides cannot overflow before the limits are
  // compared.
  if (pixels > kMaxPicturePixels || fire.Width() > kMaxPictureSide ||
      fire.Height() > kMaxPictureSide)
    throw Error("the zoomed fire is " + std::to_string(fire.Width()) + "x" +
                std::to_string(fire.Height()) + " pixels, more than a picture may hold here");
  TDIBX target(fire.Width(), fire.Height(), 32);
  // The target is filled black first, so the file shows what the player draws over black.
  target.Fill(0x000000);
  stage.DrawOnto(target);
  WriteFileAtomic(path, ScreenPng(target));
}

}  // namespace

int RunFire(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const bool table = args.Flag("table");
  const auto size = args.Option("size");
  const auto power = args.Option("power");
  const auto zoom = args.Option("zoom");
  const auto steps = args.Option("steps");
  const auto seed = args.Option("seed");
  const bool zeroNoise = args.Flag("zero-noise");
  const bool field = args.Flag("field");
  const auto out = args.Option("o");
  args.Done();

  FireRun run;
  // --power is parsed before the mode is chosen because --table also takes it. The usage text says
  // power is clamped to 0..255, so any 32-bit value is accepted here.
  if (power) run.power = static_cast<int32_t>(NumberArg(*power, "power", INT32_MIN, INT32_MAX));
  if (table) {
    if (size || zoom || steps || seed || zeroNoise || field || out)
      throw Error("--table takes no other option than --power");
    PrintTable(run.power ? FireDecayForPower(*run.power) : FireCreationDecay());
    return 0;
  }
  if (!size) throw Error("give --table, or --size WxH with --field or -o OUT.png");
  // The comparison is true when both or neither are given, so exactly one output must be chosen.
  if (field == out.has_value()) throw Error("give one of --field and -o OUT.png");
  if (seed && zeroNoise) throw Error("--seed and --zero-noise exclude each other");
  std::tie(run.width, run.height) = PairArg(*size, 'x', "size");
  // The size is checked before any scene is built, so a refused size exits with status 1 without
  // running.
  if (!FireField::Simulated(run.width, run.height))
    throw Error("the player does not simulate a fire of " + *size +
                " cells (it needs at least 3x4, at most 4194304 cells and 32768 a side)");
  if (zoom) std::tie(run.zoomX, run.zoomY) = PairArg(*zoom, ',', "zoom");
  // The step count must lie in 0..kMaxSteps.
  if (steps) run.steps = static_cast<int32_t>(NumberArg(*steps, "steps", 0, kMaxSteps));
  // With --zero-noise every noise value is 0; otherwise the noise is seeded from --seed, or from 0
  // without it.
  if (zeroNoise)
    run.noise = std::make_unique<ZeroEffectRandom>();
  else
    run.noise = std::make_unique<SeededEffectRandom>(
        seed ? static_cast<uint32_t>(NumberArg(*seed, "seed", 0, UINT32_MAX)) : 0u);

  FireStage stage(run);
  if (field)
    PrintField(stage.Fire().Field());
  else
    WritePicture(stage, *out);
  return 0;
}

}  // namespace kova::cli
