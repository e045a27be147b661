/*
 * Builds the save parts that the script runtime adds to game saves and status data. The
 * interpreter part and the table parts parse a record into a held value and change nothing until
 * Commit adopts it. Discard drops that value, and Commit drops it too after adopting it. The
 * variable parts go through MakeReplayPart: check loads the record into a throwaway collection,
 * and apply loads it again into the live one.
 */
#include "script/game_parts.h"

#include "script/callman.h"

namespace kova {

namespace {

class InterpreterSavePart : public SavePart {
 public:
  // The interpreter is looked up through the callback on each use, so the part always follows
  // whichever interpreter exists at that moment.
  explicit InterpreterSavePart(std::function<TCallMan*()> interpreter)
      : interpreter_(std::move(interpreter)) {}
  std::string Name() const override { return "interpreter"; }
  void Write(ByteWriter& w) const override {
    // With no interpreter, nothing is written for this part.
    if (TCallMan* cm = interpreter_()) cm->SaveToStream(w);
  }
  void Parse(ByteReader& r, const SaveHeader& header) override {
    TCallMan* cm = interpreter_();
    // Parsing needs a running interpreter, and the reader's Fail reports when there is none.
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

class TablesSavePart : public SavePart {
 public:
  TablesSavePart(TDBManager& tables, bool status, int after)
      : tables_(tables), status_(status), after_(after) {}
  std::string Name() const override { return status_ ? "status tables" : "game tables"; }
  // A record of version after_ or below carries no table block. For example, with after_ 3,
  // version 4 has one and version 3 does not.
  bool Present(int version) const override { return version > after_; }
  void Write(ByteWriter& w) const override { tables_.SaveTables(w, status_); }
  void Parse(ByteReader& r, const SaveHeader&) override {
    // The block is read whole into parsed_, so a damaged block leaves the manager untouched.
    parsed_ = TDBManager::ReadTables(r, status_);
  }
  void Commit() override {
    if (parsed_) tables_.AdoptTables(std::move(*parsed_));
    Discard();
  }
  void Discard() override { parsed_.reset(); }

 private:
  TDBManager& tables_;
  bool status_;
  int after_;
  std::optional<TableGroup> parsed_;
};

}  // namespace

std::unique_ptr<SavePart> MakeInterpreterSavePart(std::function<TCallMan*()> interpreter) {
  return std::make_unique<InterpreterSavePart>(std::move(interpreter));
}

std::unique_ptr<SavePart> MakeGameVarsSavePart(TParamCollection& vars) {
  // The check lambda replays the load into an empty local collection, so a bad record is found
  // before the live variables change.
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

std::unique_ptr<SavePart> MakeTablesSavePart(TDBManager& tables, bool status, int after) {
  return std::make_unique<TablesSavePart>(tables, status, after);
}

}  // namespace kova
