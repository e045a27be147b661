// Page loading, compiling and decompiling for a page of 10,000 commands.
#include <benchmark/benchmark.h>

#include <string>

#include "authoring/page_decompile.h"
#include "authoring/page_source.h"
#include "script/page.h"

namespace {

// A typical mix: variables, calculations, conditions, loops, waits and component commands.
std::string LargeSource() {
  std::string s = ".ksb version=110 return=int\n";
  // The loop ends on whichever comes first: 4 MiB of text (1 << 22 = 4,194,304 bytes) or i
  // reaching 1000. For example, at i = 1000 the check 1000 * 10 >= 10000 breaks, so blocks 0 to
  // 999 are written, each of ten lines, giving 10,000 lines after the header.
  for (int i = 0; s.size() < 1 << 22; ++i) {
    if (i * 10 >= 10000) break;
    const std::string n = std::to_string(i);
    s += "VarNew name=\"v" + n + "\" type=int init={" + n + "} scope=auto\n";
    s += "Calc expr={v" + n + " = v" + n + " * 2 + total}\n";
    s += "If cond={v" + n + " > 100}\n";
    s += "  Calc expr={total = total + 1}\n";
    s += "WhileInit init={k = 0}\n";
    s += "While cond={k < 3}\n";
    s += "  Calc expr={k = k + 1}\n";
    s += "WhileLoop\n";
    s += "BoxNew p0={\"box" + n + "\"} p2={" + n + "} p3={10}\n";
    s += "Wait time={16} || yield\n";
  }
  return s;
}

// The source is built once on first use and shared by every benchmark, so its construction is
// never timed.
const std::string& Source() {
  static const std::string s = LargeSource();
  return s;
}

const kova::Bytes& PageFile() {
  static const kova::Bytes b =
      kova::authoring::CompilePageSource(Source(), "big.ksb", "big.kss", {})->Save();
  return b;
}

void BM_PageLoad10000(benchmark::State& state) {
  const kova::Bytes& bytes = PageFile();
  kova::CommandFactory commands;
  kova::RegisterScriptCommands(commands);
  for (auto _ : state) {
    // A fresh page each iteration, so every Load starts from an empty page.
    kova::TPage page("big.ksb");
    page.Load(bytes, commands);
    benchmark::DoNotOptimize(page.Count());
  }
  // Each iteration counts as 10,000 items, matching the 1000 blocks of ten lines.
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PageLoad10000)->Unit(benchmark::kMillisecond);

void BM_PageCompile10000(benchmark::State& state) {
  // The keys are made outside the loop so only compiling is timed.
  const kova::authoring::PropertyKeys keys;
  for (auto _ : state) {
    auto page = kova::authoring::CompilePageSource(Source(), "big.ksb", "big.kss", keys);
    benchmark::DoNotOptimize(page->Count());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PageCompile10000)->Unit(benchmark::kMillisecond);

void BM_PageDecompile10000(benchmark::State& state) {
  kova::TPage page("big.ksb");
  page.Load(PageFile(), kova::CommandFactory());
  const kova::authoring::PropertyKeys keys;
  for (auto _ : state)
    benchmark::DoNotOptimize(kova::authoring::DecompilePage(page, keys).size());
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PageDecompile10000)->Unit(benchmark::kMillisecond);

}  // namespace
