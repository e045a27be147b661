#include "script/save_parts.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kova {
namespace {

// A part holding one number; `log` records what happened to every part, in order.
class NumberPart : public SavePart {
 public:
  NumberPart(std::string name, int32_t& value, std::string& log)
      : name_(std::move(name)), value_(value), log_(log) {}
  std::string Name() const override { return name_; }
  void Write(ByteWriter& w) const override { w.I32(value_); }
  void Parse(ByteReader& r, int) override {
    parsed_ = r.I32();
    log_ += "parse " + name_ + ";";
  }
  void Commit() override {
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
    parts.Write(w);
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
  g.parts.Load(r, 134);
  EXPECT_EQ(g.vars, 10);
  EXPECT_EQ(g.scene, 20);
  EXPECT_EQ(g.log, "parse vars;parse scene;commit vars;commit scene;");
  EXPECT_EQ(g.parts.Names(), (std::vector<std::string>{"vars", "scene"}));
}

TEST(SaveParts, ADamagedLaterPartLeavesEveryPartAsItWas) {
  Game saved;
  saved.vars = 10;
  Bytes data = saved.Save();
  data.resize(6);  // the scene's record is cut short
  Game g;
  ByteReader r(data, "save");
  EXPECT_THROW(g.parts.Load(r, 134), FormatError);
  EXPECT_EQ(g.vars, 1);
  EXPECT_EQ(g.scene, 2);
  EXPECT_EQ(g.log, "parse vars;discard vars;discard scene;");
}

}  // namespace
}  // namespace kova
