// Random page bytes: the loader either refuses them with an Error or accepts them, and then
// every expression it only checked must build, and the decompiled source must compile back to
// exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

#include "authoring/page_decompile.h"
#include "authoring/page_source.h"
#include "script/page.h"

namespace {

void Build(const kova::PageExpr& e) {
  try {
    e.Parser();
  } catch (const kova::Error& error) {
    std::fprintf(stderr, "a checked expression does not build: %s\n", error.what());
    __builtin_trap();
  }
}

void BuildExpressions(const kova::TPage& page) {
  for (int i = 0; i < page.Count(); ++i)
    for (const kova::FieldValue& v : page.At(i).fields) {
      if (const auto* e = std::get_if<kova::PageExpr>(&v)) Build(*e);
      if (const auto* list = std::get_if<std::vector<kova::PageExpr>>(&v))
        for (const auto& e : *list)
          Build(e);
      if (const auto* props = std::get_if<std::shared_ptr<kova::PropExprs>>(&v))
        for (const auto& entry : (*props)->Entries())
          Build(entry.expr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kova::authoring::PropertyKeys keys;
  if (size > 1 << 16) return 0;
  const std::span<const uint8_t> bytes(data, size);
  kova::TPage page("f.ksb");
  try {
    page.Load(bytes, kova::CommandFactory());
  } catch (const kova::Error&) {
    return 0;
  }
  if (page.Version() > kova::TPage::kMaxVersion) return 0;
  BuildExpressions(page);
  // Bytes after the last command are ignored by the player and not kept in the source.
  size -= page.TrailingBytes().size();
  const std::string source = kova::authoring::DecompilePage(page, keys);
  kova::Bytes again;
  try {
    again = kova::authoring::CompilePageSource(source, "f.ksb", "f.kss", keys)->Save();
  } catch (const kova::Error& e) {
    std::fprintf(stderr, "decompiled source does not compile: %s\n%s", e.what(), source.c_str());
    __builtin_trap();
  }
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
    std::fprintf(stderr, "round trip changed the page:\n%s", source.c_str());
    __builtin_trap();
  }
  return 0;
}
