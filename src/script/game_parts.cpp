#include "script/game_parts.h"

#include "script/callman.h"

namespace kova {

namespace {

class InterpreterSavePart : public SavePart {
 public:
  explicit InterpreterSavePart(std::function<TCallMan*()> interpreter)
      : interpreter_(std::move(interpreter)) {}
  std::string Name() const override { return "interpreter"; }
  void Write(ByteWriter& w) const override {
    if (TCallMan* cm = interpreter_()) cm->SaveToStream(w);
  }
  void Parse(ByteReader& r, const SaveHeader& header) override {
    TCallMan* cm = interpreter_();
    if (!cm) r.Fail("no interpreter runs");
    parsed_ = cm->ParseSave(r, header);
  }
  void Commit() override {
    if (parsed_) interpreter_()->AdoptSave(std::move(*parsed_));
    Discard();
  }
  void Discard() override { parsed_.reset(); }

 private:
  std::function<TCallMan*()> interpreter_;
  std::optional<SavedInterpreter> parsed_;
};

}  // namespace

std::unique_ptr<SavePart> MakeInterpreterSavePart(std::function<TCallMan*()> interpreter) {
  return std::make_unique<InterpreterSavePart>(std::move(interpreter));
}

std::unique_ptr<SavePart> MakeGameVarsSavePart(TParamCollection& vars) {
  return MakeReplayPart({.name = "game variables",
                         .present = {},
                         .write = [&vars](ByteWriter& w) { vars.SaveGameVars(w); },
                         .check =
                             [](ByteReader& r, int version) {
                               TParamCollection check;
                               check.LoadGameVars(r, version);
                             },
                         .apply = [&vars](ByteReader& r, int version) {
                           vars.LoadGameVars(r, version);
                         }});
}

std::unique_ptr<SavePart> MakeStatusVarsSavePart(TParamCollection& vars) {
  return MakeReplayPart({.name = "status variables",
                         .present = {},
                         .write = [&vars](ByteWriter& w) { vars.SaveStatusVars(w); },
                         .check =
                             [](ByteReader& r, int version) {
                               TParamCollection check;
                               check.LoadStatusVars(r, version);
                             },
                         .apply = [&vars](ByteReader& r, int version) {
                           vars.LoadStatusVars(r, version);
                         }});
}

std::unique_ptr<SavePart> MakeTableBlockSavePart(KeptTableBlock& block, int after) {
  return MakeReplayPart({.name = "tables",
                         .present = [after](int version) { return version > after; },
                         .write = [&block](ByteWriter& w) { block.Write(w); },
                         .check =
                             [&block](ByteReader& r, int) {
                               KeptTableBlock check = block;
                               check.Read(r);
                             },
                         .apply = [&block](ByteReader& r, int) { block.Read(r); }});
}

}  // namespace kova
