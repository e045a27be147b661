/*
 * Tests how SaveParts writes its parts in order, loads them back all or nothing, skips parts a
 * version lacks and runs after-load steps only on success. Each load parses every part first and
 * commits only once all have parsed; one failure discards every part instead, so no game value
 * changes. NumberPart keeps the parsed number aside until Commit and appends each step to a shared
 * log, which lets the tests check the order of calls. Game wraps two such parts over its own
 * fields, so a saved Game can be loaded into a fresh one.
 */
#include "script/save_parts.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kova {
namespace {

SaveHeader Version(int v) {
  SaveHeader h;
  h.version = v;
  return h;
}

// A part holding one number; `log` records what happened to every part, in order.
class NumberPart : public SavePart {
 public:
  NumberPart(std::string name, int32_t& value, std::string& log)
      : name_(std::move(name)), value_(value), log_(log) {}
  std::string Name() const override { return name_; }
  void Write(ByteWriter& w) const override { w.I32(value_); }
  void Parse(ByteReader& r, const SaveHeader&) override {
    // Held in parsed_ and not yet in the game's value, so a later part's failure can still leave
    // this one untouched.
    parsed_ = r.I32();
    log_ += "parse " + name_ + ";";
  }
  void Commit() override {
    // Commit is the only step that changes the referenced value; a discarded load never reaches
    // it.
    value_ = parsed_;
    log_ += "commit " + name_ + ";";
  }
  void Discard() override { log_ += "discard " + name_ + ";"; }

 private:
  std::string name_;
  int32_t& value_;
  std::string& log_;
  int32_t parsed_ = 0;
};

struct Game {
  int32_t vars = 1, scene = 2;
  std::string log;
  SaveParts parts;
  Game() {
    parts.Add(std::make_unique<NumberPart>("vars", vars, log));
    parts.Add(std::make_unique<NumberPart>("scene", scene, log));
  }
  Bytes Save() const {
    ByteWriter w;
    parts.Write(w, 134);
    return w.Take();
  }
};

TEST(SaveParts, WritesEveryPartInOrderAndLoadsThemAllBack) {
  Game saved;
  saved.vars = 10;
  saved.scene = 20;
  const Bytes data = saved.Save();
  Game g;
  ByteReader r(data, "save");
  g.parts.Load(r, Version(134));
  EXPECT_EQ(g.vars, 10);
  EXPECT_EQ(g.scene, 20);
  EXPECT_EQ(g.log, "parse vars;parse scene;commit vars;commit scene;");
  EXPECT_EQ(g.parts.Names(), (std::vector<std::string>{"vars", "scene"}));
}

TEST(SaveParts, ADamagedLaterPartLeavesEveryPartAsItWas) {
  Game saved;
  saved.vars = 10;
  Bytes data = saved.Save();
  // Two NumberParts write eight bytes with no header, so six bytes keep all four of vars and only
  // two of scene.
  data.resize(6);  // the scene's record is cut short
  Game g;
  ByteReader r(data, "save");
  EXPECT_THROW(g.parts.Load(r, Version(134)), FormatError);
  EXPECT_EQ(g.vars, 1);
  EXPECT_EQ(g.scene, 2);
  // Discard reaches scene too, though its parse threw, and no part is committed.
  EXPECT_EQ(g.log, "parse vars;discard vars;discard scene;");
}

// A part that came with version 120 and one read through a scratch copy.
TEST(SaveParts, PartsAbsentFromAVersionAreNeitherWrittenNorRead) {
  int32_t old = 5, replayed = 6;
  std::string log;
  SaveParts parts;
  parts.Add(std::make_unique<NumberPart>("always", old, log));
  parts.Add(MakeReplayPart({.name = "since 120",
                            .present = [](int version) { return version >= 120; },
                            .write = [&](ByteWriter& w) { w.I32(replayed); },
                            .check = [](ByteReader& r, int) { r.I32(); },
                            .apply = [&](ByteReader& r, int) { replayed = r.I32(); }}));
  ByteWriter w110, w134;
  parts.Write(w110, 110);
  parts.Write(w134, 134);
  // At 110 only the first part's four bytes are written; 134 adds the replay part's four.
  EXPECT_EQ(w110.Size(), 4u);
  EXPECT_EQ(w134.Size(), 8u);

  old = 0;
  replayed = 0;
  ByteReader r110(w110.Data(), "save");
  parts.Load(r110, Version(110));
  EXPECT_EQ(old, 5);
  // The replay part is absent at 110, so it reads nothing and its value stays at the zero set
  // above.
  EXPECT_EQ(replayed, 0);
  EXPECT_TRUE(r110.AtEnd());
  ByteReader r134(w134.Data(), "save");
  parts.Load(r134, Version(134));
  EXPECT_EQ(replayed, 6);
}

TEST(SaveParts, StepsAfterALoadRunOnlyWhenEveryPartCommitted) {
  int32_t value = 1;
  std::string log;
  int refreshed = 0;
  SaveParts parts;
  parts.Add(std::make_unique<NumberPart>("vars", value, log));
  parts.AddAfterLoad([&] { ++refreshed; });
  const Bytes good = {7, 0, 0, 0};
  ByteReader r(good, "save");
  parts.Load(r, Version(134));
  EXPECT_EQ(refreshed, 1);
  const Bytes cut = {7, 0};
  ByteReader bad(cut, "save");
  EXPECT_THROW(parts.Load(bad, Version(134)), FormatError);
  // The two-byte record fails to parse, so the after-load step does not run a second time.
  EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace kova
