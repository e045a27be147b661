// Interpreter throughput: a loop of Calc commands, and a script that mostly calls pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/discs.h"
#include "platform/scripted_prompt.h"
#include "reference/reference_eval.h"
#include "script/callman.h"
#include "script/project.h"
#include "script/script_sysvars.h"
#include "vfs/file_manager.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

PageExpr X(const std::string& text) {
  TBuildKovaParser b;
  b.Compile(text);
  const Bytes stored = b.Save();
  ByteReader r(stored, "expression");
  return ReadPageExpr(r);
}

// Calc through the reference evaluator (every name looked up, every temporary made afresh): the
// way Calc ran before operand caching, for the figures beside the player's own.
class TReferenceCalc : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    if (!expr_) expr_ = std::make_unique<reference::ReferenceExpr>(*ExprField(CalcFields::kExpr).Parser());
    expr_->Evaluate(cm.H().vars, cm.H().funcs);
  }

 private:
  std::unique_ptr<reference::ReferenceExpr> expr_;
};

enum class CalcBy { kPlayer, kReference };

struct Runner {
  fs::path dir;
  ScriptedPrompt prompt;
  MountedDiscs discs{{}, "/nonexistent"};
  TVrFileManager files{prompt, discs};
  ShellClock clock;
  SysVarRegistry sysVars;
  TParamCollection vars{&sysVars};
  TSysFuncMan funcs;
  SimpleEventQueue events;
  SceneLink scene;
  TitleDiscInfo disc;
  PendingRequests pending;
  Trace trace;
  CommandFactory commands;
  PlayerMessages messages;
  std::unique_ptr<TCallMan> cm;

  explicit Runner(CalcBy calc) {
    RegisterShellSysVars(sysVars, clock);
    RegisterInterpreterSysVars(sysVars, [this] { return cm.get(); });
    UsePlayTimeDates(sysVars, clock, 36526);
    RegisterScriptCommands(commands);
    if (calc == CalcBy::kReference) commands.Register(kCmdCalc, MakerOf<TReferenceCalc>());
    std::string tmpl = (fs::temp_directory_path() / "kova-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    files.AddArchive("");
    files.SetBaseFolder(dir);
    vars.NewVariable("a", 1, 0);
    vars.NewVariable("b", 1, 0);
    vars.NewVariable("c", 1, 0);
  }
  ~Runner() { fs::remove_all(dir); }

  void Add(TPage& page, const char* mnemonic, std::vector<FieldValue> fields, uint8_t runOn = 1) {
    const CommandInfo* info = CommandByName(mnemonic);
    auto c = commands.Make(info->code, page);
    c->codeByte = info->code;
    c->runOn = runOn;
    c->fields = std::move(fields);
    page.Add(std::move(c));
  }
  void Save(TPage& page) {
    page.StoreTable();
    const Bytes b = page.Save();
    WriteFileAtomic(dir / page.Name(), b);
  }
  void Start() {
    cm = std::make_unique<TCallMan>(TCallMan::Host{vars, funcs, files, events, scene, clock, disc,
                                                   pending, trace, commands, messages});
    cm->Restart("main.ksb");
  }
};

// 1000 Calc commands, then a jump back to the start; each frame runs one lap.
void CalcLoop(benchmark::State& state, CalcBy calc) {
  Runner r(calc);
  TPage main("main.ksb");
  for (int i = 0; i < 1000; ++i)
    r.Add(main, "Calc", {X("a = a + b * 2 - c")});
  r.Add(main, "DoEvent", {});
  r.Add(main, "Jump", {std::string("main.ksb"), int32_t{0}, X("TRUE")});
  r.Save(main);
  r.Start();
  for (auto _ : state)
    r.cm->Run();
  state.SetItemsProcessed(state.iterations() * 1002);
  state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1002,
                                                    benchmark::Counter::kIsRate);
}
void BM_CalcLoop(benchmark::State& state) {
  CalcLoop(state, CalcBy::kPlayer);
}
BENCHMARK(BM_CalcLoop);
void BM_CalcLoop_Reference(benchmark::State& state) {
  CalcLoop(state, CalcBy::kReference);
}
BENCHMARK(BM_CalcLoop_Reference);

// 500 calls of a three-command page per lap. The reference figure runs the page's Calc commands
// through the reference evaluator; the rest is the player's interpreter in both.
void CallHeavy(benchmark::State& state, CalcBy calc) {
  Runner r(calc);
  TPage main("main.ksb");
  for (int i = 0; i < 500; ++i)
    r.Add(main, "Call",
          {std::string("sub.ksb"), int32_t{0}, std::string("c"), X("TRUE"),
           std::vector<PageExpr>{X("a"), X("\"x\"")}});
  r.Add(main, "DoEvent", {});
  r.Add(main, "Jump", {std::string("main.ksb"), int32_t{0}, X("TRUE")});
  r.Save(main);
  TPage sub("sub.ksb");
  r.Add(sub, "Calc", {X("a = a + 1")});
  r.Add(sub, "Calc", {X("@Result = a")});
  r.Add(sub, "Exit", {X("TRUE")});
  r.Save(sub);
  r.Start();
  for (auto _ : state)
    r.cm->Run();
  // Each call runs the Call and the three commands of the page.
  state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2002,
                                                    benchmark::Counter::kIsRate);
}
void BM_CallHeavy(benchmark::State& state) {
  CallHeavy(state, CalcBy::kPlayer);
}
BENCHMARK(BM_CallHeavy);
void BM_CallHeavy_ReferenceCalc(benchmark::State& state) {
  CallHeavy(state, CalcBy::kReference);
}
BENCHMARK(BM_CallHeavy_ReferenceCalc);

}  // namespace
}  // namespace kova
