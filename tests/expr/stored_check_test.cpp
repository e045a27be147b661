// Skipping a stored expression without building it must accept and refuse exactly what the
// evaluator's loader does, failing with the same message at the same offset: pages rely on it to
// leave their expressions unbuilt until they run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "expr/parser.h"
#include "expr/stored_check.h"

namespace kova {
namespace {

// The block sits after a few bytes, in a file whose data starts at offset 1000, so the offsets
// of messages are compared as well as where the reading ended.
constexpr size_t kLead = 3;

template <typename Read>
std::string Outcome(const Bytes& block, Read read) {
  Bytes file(kLead, 0xEE);
  file.insert(file.end(), block.begin(), block.end());
  ByteReader r(file, "page.ksb", 1000);
  r.Seek(kLead);
  try {
    read(r);
  } catch (const FormatError& e) {
    return std::string("refused: ") + e.what();
  }
  return "loaded, " + std::to_string(r.Pos() - kLead) + " bytes";
}

std::string ByLoader(const Bytes& block) {
  return Outcome(block, [](ByteReader& r) { TKovaParser().LoadFromStream(r); });
}

std::string ByCheck(const Bytes& block) {
  return Outcome(block, [](ByteReader& r) { SkipStoredExpression(r); });
}

Bytes Compiled(const std::string& text) {
  TBuildKovaParser b;
  b.Compile(text);
  return b.Save();
}

// One operation into "d" with the given code, stated operand count and what follows.
Bytes Op(uint8_t code, uint32_t operands, const Bytes& tail) {
  ByteWriter w;
  w.U32(1);
  w.U8(code);
  w.LpString("d");
  w.U32(operands);
  w.Raw(tail);
  return w.Take();
}

Bytes Float(long double v) {
  ByteWriter w;
  w.U8(kTypeFloat);
  w.F80(v);
  return w.Take();
}

// A length as the file stores it, for lengths of 0 or less.
Bytes Length(int32_t n) {
  ByteWriter w;
  w.I32(n);
  return w.Take();
}

Bytes Concat(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<Bytes>& ValidBlocks() {
  static const std::vector<Bytes> blocks = {
      Bytes{0, 0, 0, 0},
      Compiled("1 + 2"),
      Compiled("x = -1.5"),
      Compiled("a[1, 2] = Copy(\"x\\n\", 1) ++ (b + 1) * -c"),
      Compiled("IntToStr(GetArraySize(q, 0), 3) <> \"\" and TRUE"),
      // A code and a function index this player does not know still load.
      Op(200, 1, {kTypeFlag, 7}),
      Op(kOpCall, 0, {255}),
  };
  return blocks;
}

TEST(StoredCheck, AgreesWithTheLoaderOnWholeAndDamagedBlocks) {
  const struct {
    const char* what;
    Bytes block;
    const char* refusal;  // part of the message; null: the block loads
  } cases[] = {
      {"no operations", Bytes{0, 0, 0, 0}, nullptr},
      {"every operand kind", Op(1, 5, Concat({{kTypeVar}, Length(1), {'v', kTypeInt, 1, 2, 3, 4},
                                               Float(2.5), {kTypeFlag, 1, kTypeStr},
                                               Length(2), {'s', 't'}})),
       nullptr},
      {"negative lengths read as empty",
       Concat({{1, 0, 0, 0, 1}, Length(-5), {1, 0, 0, 0, kTypeStr}, Length(-1)}), nullptr},
      {"unknown operation code", Op(200, 1, {kTypeInt, 0, 0, 0, 0}), nullptr},
      {"unknown function", Op(kOpCall, 1, {143, kTypeInt, 0, 0, 0, 0}), nullptr},
      {"count cut short", Bytes{1, 0}, "number of 4 bytes"},
      {"operation count beyond the data", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "operation count"},
      {"destination beyond the data", Concat({{1, 0, 0, 0, 1}, Length(50), {0, 0, 0, 0}}),
       "string of 50 bytes"},
      {"operand count beyond the data", Op(1, 0x10000000, {}), "operand count"},
      {"function index missing", Op(kOpCall, 0, {}), "passes the end"},
      {"operand kind 5", Op(1, 1, {5, 0, 0, 0, 0}), "invalid operand kind 5"},
      {"operand kind 255 of an unknown code", Op(200, 1, {255, 0, 0, 0, 0}),
       "invalid operand kind 255"},
      {"integer cut short", Op(1, 1, {kTypeInt, 1, 2}), "passes the end"},
      {"float cut short", Op(1, 1, {kTypeFloat, 0, 0, 0}), "float of 10 bytes"},
      {"infinite float", Op(1, 1, Float(std::numeric_limits<long double>::infinity())),
       "float constant is not finite"},
      {"float that is not a number", Op(1, 1, Float(std::nanl(""))),
       "float constant is not finite"},
      {"flag missing", Op(1, 2, {kTypeInt, 0, 0, 0, 0, kTypeFlag}), "passes the end"},
      {"string operand beyond the data", Op(1, 1, Concat({{kTypeStr}, Length(9), {'a'}})),
       "string of 9 bytes"},
      {"second operand missing", Op(1, 2, {kTypeInt, 1, 0, 0, 0, kTypeInt}), "passes the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string loader = ByLoader(c.block);
    EXPECT_EQ(ByCheck(c.block), loader);
    if (c.refusal)
      EXPECT_NE(loader.find(c.refusal), std::string::npos) << loader;
    else
      EXPECT_EQ(loader, "loaded, " + std::to_string(c.block.size()) + " bytes");
  }
}

// Every shortened block and every block with one byte changed: whatever the loader says, the
// check says too.
TEST(StoredCheck, AgreesWithTheLoaderOnEveryCutAndChangedByte) {
  size_t refused = 0, tried = 0;
  for (const Bytes& block : ValidBlocks()) {
    ASSERT_EQ(ByLoader(block), "loaded, " + std::to_string(block.size()) + " bytes");
    for (size_t n = 0; n < block.size(); ++n) {
      const Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(ByCheck(cut), ByLoader(cut)) << "cut to " << n;
    }
    for (size_t i = 0; i < block.size(); ++i) {
      for (uint8_t v : {0x00, 0x01, 0x05, 0x7F, 0x80, 0xFF}) {
        Bytes changed = block;
        changed[i] = v;
        const std::string loader = ByLoader(changed);
        ASSERT_EQ(ByCheck(changed), loader) << "byte " << i << " set to " << int{v};
        refused += loader.starts_with("refused");
        ++tried;
      }
    }
  }
  // The changes reach the refusals, not only blocks that still load.
  EXPECT_GT(refused, tried / 10);
}

}  // namespace
}  // namespace kova
