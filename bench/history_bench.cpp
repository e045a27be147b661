// The text history: laying out a history of 1,000 entries from their pages, and showing one
// box-high page of it (selecting the range, then building the box's page).
#include <benchmark/benchmark.h>

#include "script/command_schema.h"
#include "script/page.h"
#include "text/history.h"
#include "text/layout.h"
#include "text/mes_data.h"

namespace kova {
namespace {

constexpr int kEntries = 1000;
constexpr int kCommands = 50;

std::unique_ptr<TPage> MakePage(const std::string& name) {
  static const CommandFactory factory;
  auto page = std::make_unique<TPage>(name);
  for (int i = 0; i < kCommands; ++i) {
    TNxWord doc;
    doc.SetText("line " + std::to_string(i) + " of the text, long enough to wrap in the box");
    auto c = factory.Make(kCmdTextIns, *page);
    c->fields = {doc.SaveToBytes(), PageExpr{}, PageExpr{}, PageExpr{}, PageExpr{}};
    page->Add(std::move(c));
  }
  return page;
}

TextPages Source() {
  TextPages s;
  s.exists = [](const std::string&) { return true; };
  s.load = [](const std::string& name) { return MakePage(name); };
  return s;
}

void Settings(TNxWord& doc) {
  doc.settings.width = 400;
  doc.settings.height = 300;
  doc.settings.fontSize = 16;
  doc.settings.lineSpacing = 4;
}

// Every entry of the history in one strip, three pages of fifty commands (cached after the
// first round).
void BM_BuildPages1000(benchmark::State& state) {
  TKovaNewMesData data;
  for (int i = 0; i < kEntries; ++i)
    data.elements.AddElement("p" + std::to_string(i % 3) + ".ksb", i % kCommands, {}, 40, 0, -1);
  const TextPages src = Source();
  TNxWord doc;
  Settings(doc);
  for (auto _ : state) {
    doc.ClearPages();
    data.BuildPages(doc, doc.pages, false, 0, src);
    benchmark::DoNotOptimize(doc.pages.size());
  }
}
BENCHMARK(BM_BuildPages1000)->Unit(benchmark::kMillisecond);

// One box-high view into the middle of a 1,000-entry history.
void BM_ShowHistoryPage(benchmark::State& state) {
  std::vector<TKovaHistData> groups(kEntries / 5);
  for (int i = 0; i < kEntries; ++i)
    groups[static_cast<size_t>(i / 5)].AddElement("p" + std::to_string(i % 3) + ".ksb",
                                                  i % kCommands, {}, 40, 0, -1);
  const TextPages src = Source();
  TKovaNewMesData data;
  TNxWord doc;
  Settings(doc);
  for (auto _ : state) {
    const int32_t offset = SelectHistory(groups, 20000, 300, data.elements);
    doc.ClearPages();
    data.BuildPages(doc, doc.pages, false, offset, src);
    benchmark::DoNotOptimize(doc.pages.size());
  }
}
BENCHMARK(BM_ShowHistoryPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova
