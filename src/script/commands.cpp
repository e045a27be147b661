// The control-flow and variable commands.
#include <cstring>

#include "common/cp932.h"
#include "script/callman.h"

namespace kova {

namespace {

// A missing value, such as a null evaluation result, counts as 0.
int32_t IntOf(const TCustomParam* v) {
  return v ? v->AsInt() : 0;
}

// Commands of the part of the player not built yet: they load, advance and say so, in the trace
// every time and to the user once per command.
class TUnavailable : public TCommand {
 public:
  using TCommand::TCommand;
  // Only reports and advances by one, so the page goes on past a command the player cannot run.
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    cm.Note(std::string(Info().name) + ": not available yet");
    cm.H().messages.Unavailable(Info(), Page().Name(), line);
    ++index;
  }
};

// Handles the whole If chain. When the If is false, it scans the commands that follow for the
// first Else or true Elseif at the same indent, and the Elseif and Else commands it passes over
// are never run themselves.
class TComIf : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    // On a true condition, the index already points at the first command of the If's own block.
    ++index;
    if (cm.IsTrue(ExprField(CondFields::kCond))) return;
    const TPage& p = Page();
    for (; index < p.Count(); ++index) {
      const TCommand& c = p.At(index);
      // A lower indent ends the chain. The index stays on that command so it runs next, or equals
      // Count at the page's end.
      if (c.indent < indent) return;
      // Deeper commands belong to the If's block or to a false Elseif's block, and are passed
      // over.
      if (c.indent > indent) continue;
      if (c.GetCode() == kCmdElse) {  // into its block
        ++index;
        return;
      }
      // Any other command at the same indent ends the chain without entering a block. Example:
      // If(false) at indent 0, its block at indent 1, Elseif(false), its block, then Else: the
      // scan passes both blocks and stops one past the Else.
      if (c.GetCode() != kCmdElseif) return;
      if (cm.IsTrue(c.ExprField(CondFields::kCond))) {  // a true Elseif: into its block
        ++index;
        return;
      }
    }
  }
};

// Elseif and Else reached by falling out of a taken block: skip their own block.
class TComSkipBlock : public TCommand {
 public:
  using TCommand::TCommand;
  // Else always reports run-on; Elseif keeps its stored run-on flag.
  bool GetRunOn() const override { return GetCode() == kCmdElse ? true : runOn; }
  // Skips every deeper-indented command after this one. It lands on the next command at this
  // indent or lower, which may be a further Elseif or Else that skips in turn.
  void Execute(TCallMan&, TPage*&, int32_t& index) override {
    ++index;
    while (index < Page().Count() && Page().At(index).indent > indent)
      ++index;
  }
};

class TComLabel : public TCommand {
 public:
  using TCommand::TCommand;
  // Matched by exact comparison with the stored name; TPage::FindLabel uses this to resolve
  // labels.
  bool MatchesLabel(std::string_view name) const override {
    return StrField(LabelFields::kName) == name;
  }
};

class TComComment : public TCommand {
 public:
  using TCommand::TCommand;
  // Comments never run on and always report as disabled, whatever their stored flags say.
  bool GetRunOn() const override { return false; }
  bool IsDisabled() const override { return true; }
};

class TComJump : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    // The index moves past the Jump first, so a false condition or a file that EnsureFile rejects
    // simply continues with the next command.
    ++index;
    const std::string& target = StrField(JumpFields::kPage);
    if (!cm.IsTrue(ExprField(JumpFields::kCond)) || !cm.EnsureFile(target)) return;
    // Hardened: Call, Jump, PCReset and Reset load the target page before changing anything,
    // because a missing page must leave the interpreter where it was.
    cm.GetPage(target, false);
    // The call with true gives the page that becomes current. The index is the target command's
    // position in it, taken as stored.
    page = &cm.GetPage(target, true);
    index = IntField(JumpFields::kIndex);
  }
};

class TComCall : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    // The index moves first, so the frame saved below records the command after the Call as the
    // return point.
    ++index;
    const std::string& target = StrField(CallFields::kPage);
    if (!cm.IsTrue(ExprField(CallFields::kCond)) || !cm.EnsureFile(target)) return;
    TPage& called = cm.GetPage(target, false);
    TArrayString args;
    // Arguments are evaluated in the caller's context. A null result is dropped rather than
    // passed, so later arguments move down a place.
    for (const PageExpr& e : std::get<std::vector<PageExpr>>(Field(CallFields::kArgs)))
      if (const TCustomParam* v = cm.Eval(e)) args.Add(v->AsStr());
    auto frame = std::make_unique<TStack>();
    frame->pageName = page->Name();
    frame->index = index;
    frame->resultVar = StrField(CallFields::kResult);
    frame->runOn = cm.RunsOn();
    frame->sender = cm.Sender();
    frame->args = cm.Args();
    // A return type outside 1 to 4 falls back to type 1 for the result holder.
    frame->result =
        NewParam(called.ReturnType() >= 1 && called.ReturnType() <= 4 ? called.ReturnType() : 1);
    // If the frame is refused, the Call acts as a no-op past itself. The arguments are installed
    // only after the push, so the saved frame keeps the caller's own.
    if (!cm.PushFrame(std::move(frame))) return;
    cm.SetArgs(std::move(args));
    page = &cm.GetPage(target, true);
    index = IntField(CallFields::kIndex);
  }
};

class TComExit : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    // A true condition ends the current page by setting it to null, leaving the index unchanged.
    if (cm.IsTrue(ExprField(CondFields::kCond)))
      page = nullptr;
    else
      ++index;
  }
};

class TComBreak : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    // The stored target decides the outcome: a negative target ends the page, and any other target
    // sends control straight to that index.
    if (!cm.IsTrue(ExprField(BreakFields::kCond))) {
      ++index;
    } else if (IntField(BreakFields::kTarget) < 0) {
      page = nullptr;
    } else {
      index = IntField(BreakFields::kTarget);
    }
  }
};

class TComContinue : public TCommand {
 public:
  using TCommand::TCommand;
  // Same outcome as Break: the advance made first is overwritten whenever the condition holds.
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    ++index;
    if (!cm.IsTrue(ExprField(BreakFields::kCond))) return;
    if (IntField(BreakFields::kTarget) < 0)
      page = nullptr;
    else
      index = IntField(BreakFields::kTarget);
  }
};

class TComWhile : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    // A false condition jumps to the stored exit index; a true one enters the loop body at the
    // next command.
    if (!cm.IsTrue(ExprField(WhileFields::kCond))) index = IntField(WhileFields::kExit);
  }
};

class TComWhileInit : public TCommand {
 public:
  using TCommand::TCommand;
  // Reports run-on as true whatever the stored flag holds; the init expression is evaluated for
  // its effects only.
  bool GetRunOn() const override { return true; }
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    cm.Eval(ExprField(CalcFields::kExpr));
  }
};

class TComWhileLoop : public TCommand {
 public:
  using TCommand::TCommand;
  bool GetRunOn() const override { return true; }
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    // The head index is set before the step is evaluated, so control returns to the While, which
    // tests its condition again after the step has run.
    index = IntField(WhileLoopFields::kHead);
    cm.Eval(ExprField(WhileLoopFields::kStep));
  }
};


class TComWait : public TCommand {
 public:
  using TCommand::TCommand;
  bool EndsTurn() const override { return true; }
  bool BlocksEvents() const override { return block_; }
  // Evaluates the duration and the blocking flag once, when the wait starts. Setting skip_ to 1
  // makes the first pass spend no time.
  void Begin(TCallMan& cm) override {
    remaining_ = IntOf(cm.Eval(ExprField(WaitFields::kTime)));
    skip_ = 1;
    const TCustomParam* b = cm.Eval(ExprField(WaitFields::kBlock));
    block_ = b && b->AsBool();
  }
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    // A false condition ends the wait at once, whatever time remains.
    if (!cm.Condition(ExprField(WaitFields::kCond))) {
      ++index;
      return;
    }
    // A duration of 0 never counts down, so that wait ends only through the condition. Example:
    // 100 with frameDelta 16. The first pass only clears skip_, then come 84, 68, 52, 36, 20, 4
    // and -12, and the index advances on the eighth pass.
    if (remaining_ != 0) {
      if (skip_ <= 0) {
        remaining_ -= cm.H().clock.frameDelta;
        if (remaining_ <= 0) {
          ++index;
          return;
        }
      } else {
        --skip_;
      }
    }
    cm.EndTurn();
  }
  void SaveState(ByteWriter& w) const override {
    // The tag carries the state layout version, which ReadStateVersion reads back as 100.
    w.Raw("kova100");
    w.I32(remaining_);
    w.I32(skip_);
    w.U8(block_);
  }
  void LoadState(ByteReader& r) override {
    const int v = ReadStateVersion(r);
    remaining_ = r.I32();
    skip_ = r.I32();
    // State written without the tag reads as version 0 and has no block byte, so blocking is off.
    block_ = v >= 100 ? r.U8() != 0 : false;
  }

 private:
  int32_t remaining_ = 0;
  int32_t skip_ = 1;
  bool block_ = false;
};

class TComDoEvent : public TCommand {
 public:
  using TCommand::TCommand;
  bool GetRunOn() const override { return false; }
  bool EndsTurn() const override { return true; }
};

class TComCalc : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    cm.Eval(ExprField(CalcFields::kExpr));
  }
};

class TComVarNew : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    const std::string& name = StrField(VarNewFields::kName);
    // An empty name throws instead of creating a nameless variable.
    if (name.empty()) throw Error("変数名がありません");
    const int type = ByteField(VarNewFields::kType);
    const int scope = ByteField(VarNewFields::kScope);
    TParamCollection& vars = cm.H().vars;
    // Scope 2 selects the scoped lookup. An existing variable with a nonzero status keeps its
    // value and skips the initializer.
    TParamCollectionItem* v = vars.FindScoped(name, scope == 2);
    if (!v) {
      v = &vars.NewVariable(name, type, scope);
    } else if (v->status) {
      return;
    }
    // The initializer is converted first to the declared type (1 to 4, otherwise 1) and then into
    // the variable. An existing variable of another type therefore gets the declared-type value
    // converted once more to its own type.
    if (const TCustomParam* init = cm.Eval(ExprField(VarNewFields::kInit))) {
      std::unique_ptr<TCustomParam> converted = NewParam(type >= 1 && type <= 4 ? type : 1);
      converted->AssignConverted(*init);
      v->Value().AssignConverted(*converted);
    }
  }
};

class TComVarDel : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TParamCollection& vars = cm.H().vars;
    // A name that is not found does nothing.
    if (TParamCollectionItem* v = vars.FindItem(StrField(VarDelFields::kName))) vars.FreeItem(v);
  }
};

class TComGameSave : public TCommand {
 public:
  using TCommand::TCommand;
  bool GetRunOn() const override { return false; }
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    // Only records a request in the pending set. Slot and caption are evaluated, while page and
    // position are taken as stored.
    PendingRequests& p = cm.H().pending;
    p.save = IntOf(cm.Eval(ExprField(GameSaveFields::kSlot)));
    p.savePage = StrField(GameSaveFields::kPage);
    p.savePosition = IntField(GameSaveFields::kPosition);
    const TCustomParam* caption = cm.Eval(ExprField(GameSaveFields::kCaption));
    p.saveCaption = caption ? caption->AsStr() : "";
  }
};

class TComGameLoad : public TCommand {
 public:
  using TCommand::TCommand;
  bool GetRunOn() const override { return false; }
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    cm.H().pending.load = IntOf(cm.Eval(ExprField(GameLoadFields::kSlot)));
  }
};

class TComPCReset : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    const std::string& target = StrField(ResetFields::kPage);
    const int32_t targetIndex = IntField(ResetFields::kIndex);
    // Loading first means a target that cannot load stops the command before any variable or frame
    // is reset.
    cm.GetPage(target, false);  // the target must load before anything is reset
    TParamCollection& vars = cm.H().vars;
    const int32_t depth = static_cast<int32_t>(cm.Depth());
    // With the all flag, every depth's owned variables are freed from the current depth down to 0.
    // Interrupted commands are then aborted, the interpreter restarts at the target, and all
    // events are cleared.
    if (ByteField(ResetFields::kAll)) {
      for (int32_t d = depth; d >= 0; --d)
        vars.FreeOwned(d);
      cm.AbortInterruptedCommands();
      page = cm.Restart(target);
      index = targetIndex;
      cm.H().events.Clear();
      return;
    }
    vars.FreeOwned(depth);
    // Otherwise only the current depth is freed. When k is above 0, the frame below it, k - 1, is
    // freed and redirected to the target, and this command just advances. With k of 0 or less, the
    // current page itself moves to the target.
    int32_t k = cm.FirstHandlerFrame();
    // Inside a handler by the run state, whatever became of its sender.
    if (k < 0 && cm.RunState() != TCallMan::kMain) k = depth;
    if (k > 0) {
      vars.FreeOwned(k - 1);
      cm.RedirectFrame(static_cast<size_t>(k - 1), target, targetIndex);
      ++index;
    } else {
      page = &cm.GetPage(target, true);
      index = targetIndex;
    }
    // On both non-all paths, only the running events are removed.
    cm.H().events.RemoveRunning();
  }
};

class TComReset : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*& page, int32_t& index) override {
    const std::string& target = StrField(ResetFields::kPage);
    // Loaded first, so a missing target stops the command before the scene, game variables and
    // game tables are cleared. Tables are cleared only when a manager exists.
    cm.GetPage(target, false);
    cm.H().scene.Reset();
    cm.H().vars.ClearGameVars();
    if (cm.H().tables) cm.H().tables->ClearGameTables();
    page = cm.Restart(target);
    index = IntField(ResetFields::kIndex);
  }
};

class TComTerminate : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    // Only raises the clock's flag; the command still advances.
    cm.H().clock.terminating = true;
  }
};

}  // namespace

// Used by CommandFactory::Make for codes that have a schema entry but no registered maker.
std::unique_ptr<TCommand> MakeUnavailableCommand(TPage& page, const CommandInfo& info) {
  return std::make_unique<TUnavailable>(page, info);
}

// Reads an optional seven-byte tag: "kova" followed by three digits. With fewer than seven bytes
// left, or without the prefix, the reader is put back where it was and 0 is returned. A non-digit
// counts as 0, so "kova1x0" gives 100.
int ReadStateVersion(ByteReader& r) {
  if (r.Left() >= 7) {
    const size_t at = r.Pos();
    if (r.Match("kova")) {
      const std::string digits = r.Str(3);
      int v = 0;
      for (char ch : digits)
        v = v * 10 + (ch >= '0' && ch <= '9' ? ch - '0' : 0);
      return v;
    }
    r.Seek(at);
  }
  return 0;
}

// Elseif and Else share TComSkipBlock because TComIf resolves the chain. Codes registered nowhere
// load as the unavailable command through CommandFactory::Make.
void RegisterScriptCommands(CommandFactory& f) {
  f.Register(kCmdIf, MakerOf<TComIf>());
  f.Register(kCmdElseif, MakerOf<TComSkipBlock>());
  f.Register(kCmdElse, MakerOf<TComSkipBlock>());
  f.Register(kCmdLabel, MakerOf<TComLabel>());
  f.Register(kCmdJump, MakerOf<TComJump>());
  f.Register(kCmdCall, MakerOf<TComCall>());
  f.Register(kCmdExit, MakerOf<TComExit>());
  f.Register(kCmdWait, MakerOf<TComWait>());
  f.Register(kCmdCalc, MakerOf<TComCalc>());
  f.Register(kCmdVarNew, MakerOf<TComVarNew>());
  f.Register(kCmdVarDel, MakerOf<TComVarDel>());
  f.Register(kCmdComment, MakerOf<TComComment>());
  f.Register(kCmdWhile, MakerOf<TComWhile>());
  f.Register(kCmdWhileInit, MakerOf<TComWhileInit>());
  f.Register(kCmdWhileLoop, MakerOf<TComWhileLoop>());
  f.Register(kCmdBreak, MakerOf<TComBreak>());
  f.Register(kCmdContinue, MakerOf<TComContinue>());
  f.Register(kCmdGameSave, MakerOf<TComGameSave>());
  f.Register(kCmdGameLoad, MakerOf<TComGameLoad>());
  f.Register(kCmdPCReset, MakerOf<TComPCReset>());
  f.Register(kCmdReset, MakerOf<TComReset>());
  f.Register(kCmdTerminate, MakerOf<TComTerminate>());
  f.Register(kCmdDoEvent, MakerOf<TComDoEvent>());
}

}  // namespace kova
