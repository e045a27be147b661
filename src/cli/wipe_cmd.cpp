// kova wipe: renders one frame of a screen transition between two pictures.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/player_io.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "common/title_files.h"
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "gfx/wipe.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova wipe --type N --from A.png --to B.png --duration MS --t MS [--p0 V] [--p1 V]\n"
    "                 [--reverse] [--rule R.vel] [--seed S] -o OUT.png\n"
    "  renders transition N (1..38) at progress t of a freshly prepared transition from A to B\n"
    "  (pictures of the same size: PNG, BMP or the first frame of a .vel); without --p0/--p1 the\n"
    "  type's defaults apply; --rule is the rule picture of the shadow types; --seed seeds the\n"
    "  random order of the random types (default 0). A finished frame (t >= duration) is A.";

// Decodes the whole file into a 32-bit picture, and throws if nothing was loaded.
std::unique_ptr<TDIBX> LoadPicture(const std::string& path) {
  const Bytes data = ReadWholeFile(path);
  auto pic = std::make_unique<TDIBX>(0, 0, 32);
  pic->LoadFromBytes(data, path, 0);
  if (pic->IsEmpty()) throw Error(path + ": not a picture");
  return pic;
}

// The one rule file given on the command line, by its own name.
class OneFile : public TitleFiles {
 public:
  // Answers only for the exact path string it was given. Every other name is absent, and each
  // ReadFile reads the file from disk again.
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  bool FileExists(const std::string& name) override { return name == path_; }
  std::optional<Bytes> ReadFile(const std::string& name) override {
    if (name != path_) return std::nullopt;
    return ReadWholeFile(path_);
  }

 private:
  std::string path_;
};

}  // namespace

int RunWipe(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  // Every option is taken before Done, and the required ones are checked only afterwards.
  const auto type = args.Option("type");
  const auto from = args.Option("from");
  const auto to = args.Option("to");
  const auto duration = args.Option("duration");
  const auto t = args.LongOption("t");
  const auto p0 = args.Option("p0");
  const auto p1 = args.Option("p1");
  const bool reverse = args.Flag("reverse");
  const auto rule = args.Option("rule");
  const auto seed = args.Option("seed");
  const auto out = args.Option("o");
  args.Done();
  if (!type || !from || !to || !duration || !t || !out)
    throw UsageError("--type, --from, --to, --duration, --t and -o are required");
  const int32_t kind = ParseIntArg(*type, "type");
  const int32_t d = ParseIntArg(*duration, "duration");
  const int32_t progress = ParseIntArg(*t, "t");
  // The seed is parsed as a signed number and cast, so --seed -1 gives 4294967295. Without --seed
  // it is 0.
  const uint32_t seedValue = seed ? static_cast<uint32_t>(ParseIntArg(*seed, "seed")) : 0;
  // p0 and p1 stay empty when not given, so SetParameter is never called and the type keeps its
  // own defaults.
  const std::optional<int32_t> param0 =
      p0 ? std::optional<int32_t>(ParseIntArg(*p0, "p0")) : std::nullopt;
  const std::optional<int32_t> param1 =
      p1 ? std::optional<int32_t>(ParseIntArg(*p1, "p1")) : std::nullopt;
  // The type is checked before either picture is read, so an unknown type fails without touching
  // the files.
  if (!BuiltinWipes().Find(kind)) throw UsageError("no transition of type " + *type);

  const std::unique_ptr<TDIBX> a = LoadPicture(*from);
  const std::unique_ptr<TDIBX> b = LoadPicture(*to);
  if (a->Width() != b->Width() || a->Height() != b->Height())
    throw Error("the pictures differ in size: " + std::to_string(a->Width()) + "x" +
                std::to_string(a->Height()) + " and " + std::to_string(b->Width()) + "x" +
                std::to_string(b->Height()));
  // The frame is drawn into target, which starts as a copy of A.
  TDIBX target(a->Width(), a->Height(), 32);
  target.Assign(*a);

  // Without --rule the OneFile holds an empty name but is never consulted, because context.files
  // is null.
  OneFile files(rule.value_or(""));
  WipeContext context;
  context.files = rule ? &files : nullptr;
  // The generator is shared, so every copy of the lambda draws from one state and keeps that state
  // alive.
  auto generator = std::make_shared<SeededRandom>(seedValue);
  context.random = [generator](int32_t n) { return (*generator)(n); };
  context.screenWidth = a->Width();
  context.screenHeight = a->Height();

  // The order the flip command uses.
  std::unique_ptr<TCustomWipe> wipe = BuiltinWipes().Create(kind, target, *a, *b, context);
  // Duration, reverse, parameters and the rule name are all set before Prepare so that preparation
  // sees them. Progress is 0 while preparing; it then jumps straight to t, and the single Step
  // draws that frame.
  if (!wipe) throw Error("transition " + *type + " could not be made");
  wipe->duration = d;
  wipe->SetReverse(static_cast<uint8_t>(reverse));
  wipe->progress = 0;
  if (param0) wipe->SetParameter(0, *param0);
  if (param1) wipe->SetParameter(1, *param1);
  if (rule) wipe->SetImageName(*rule);
  wipe->Prepare();
  wipe->progress = progress;
  wipe->Step();
  // The written picture is target, into which the Step drew.
  WriteFileAtomic(*out, ScreenPng(target));
  return 0;
}

}  // namespace kova::cli
