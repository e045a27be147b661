#include "text/text_commands.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "expr/params.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "script/callman.h"
#include "script/page.h"
#include "scene/scene_command.h"
#include "text/message_box.h"
#include "text/text_history.h"

namespace kova {
namespace {

class TTextCommand : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;

 protected:
  TextHistory* History() const { return Services().history; }
  // The message box an expression names (looked up as a parent is), or none.
  TKovaMes* BoxOf(TCallMan& cm, size_t field) const {
    const TCustomParam* v = cm.Eval(ExprField(field));
    return v ? BoxNamed(v->AsStr()) : nullptr;
  }
  TKovaMes* BoxNamed(const std::string& name) const {
    if (name.empty()) return nullptr;
    return dynamic_cast<TKovaMes*>(Scene().FindParent(name));
  }
  bool BoolOf(TCallMan& cm, size_t field) const {
    const TCustomParam* v = cm.Eval(ExprField(field));
    return v && v->AsBool();
  }
};

class TComTextIns : public TTextCommand {
 public:
  using TTextCommand::TTextCommand;
  bool BlocksEvents() const override { return block_; }
  bool EndsTurn() const override { return wait_; }

  void Begin(TCallMan& cm) override {
    target_ = 0;
    wait_ = false;
    block_ = BoolOf(cm, TextInsFields::kBlock);
    const auto* text = std::get_if<Bytes>(&Field(TextInsFields::kText));
    if (!text || text->empty()) return;
    TKovaMes* box = BoxOf(cm, TextInsFields::kBox);
    if (!box) return;
    target_ = box->Id();
    const int32_t number = Page().IndexOfCommand(*this);
    box->SetReadMark(TKovaMes::kReadOff, {}, 0);
    box->SetLayoutOffset(0);
    if (BoolOf(cm, TextInsFields::kRecord))
      box->SetReadMark(TKovaMes::kReadOn, Page().Name(), number);
    TKovaNewMesData& data = box->MessageData();
    data.ClearReferences();
    data.elements.Clear();
    data.elements.AddElement(Page().Name(), number, {}, 0, 0, -1);
    box->SetHistoryDisplay(false);
    box->RebuildFromMessageData();
    if (box->PageCount() > 0) box->GoToPage(0);
    wait_ = BoolOf(cm, TextInsFields::kWait);
  }

  void Execute(TCallMan&, TPage*&, int32_t& index) override {
    // The box is held by id: a box deleted while the command waits ends the wait.
    const TKovaMes* box = target_ ? dynamic_cast<const TKovaMes*>(Scene().Get(target_)) : nullptr;
    if (box && wait_ && box->PageCount() > 0) return;
    ++index;
  }

  void SaveState(ByteWriter& w) const override {
    ObjectWaitState::Write(w, Scene(), target_, wait_, block_);
  }
  void LoadState(ByteReader& r) override {
    const ObjectWaitState s = ObjectWaitState::Read(r);
    wait_ = s.wait;
    block_ = s.block;
    const TKovaMes* box = BoxNamed(s.name);
    target_ = box ? box->Id() : 0;
  }

 private:
  uint32_t target_ = 0;
  bool wait_ = false, block_ = false;
};

class TComTextClr : public TTextCommand {
 public:
  using TTextCommand::TTextCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TKovaMes* box = BoxOf(cm, TextClrFields::kBox);
    if (!box) return;
    box->SetReadState(TKovaMes::kReadOff);
    box->SetText({});
  }
};

class TComCallHist : public TTextCommand {
 public:
  using TTextCommand::TTextCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TKovaMes* box = BoxOf(cm, CallHistFields::kBox);
    TextHistory* h = History();
    if (!box || !h) return;
    const TCustomParam* firstValue = cm.Eval(ExprField(CallHistFields::kFirst));
    if (!firstValue) return;
    const TCustomParam* countValue = cm.Eval(ExprField(CallHistFields::kCount));
    const bool flag = BoolOf(cm, CallHistFields::kFlag);
    // 64 bits: first + count of two script integers may pass the 32-bit range.
    const int64_t extent = h->HistoryCount();
    const int64_t first = std::max<int64_t>(firstValue->AsInt(), 0);
    int64_t count = countValue ? countValue->AsInt() : 1;
    if (extent < first + count) count = extent - first;
    if (count <= 0) return;
    box->SetHistoryDisplay(flag);
    h->Show(static_cast<int32_t>(first), static_cast<int32_t>(count), *box);
  }
};

class TComClrHist : public TTextCommand {
 public:
  using TTextCommand::TTextCommand;
  void Execute(TCallMan&, TPage*&, int32_t& index) override {
    ++index;
    if (TextHistory* h = History()) h->ClearHistory();
  }
};

class TComClrRead : public TTextCommand {
 public:
  using TTextCommand::TTextCommand;
  void Execute(TCallMan&, TPage*&, int32_t& index) override {
    ++index;
    if (TextHistory* h = History()) h->ClearRead();
  }
};

class TComFormatHist : public TTextCommand {
 public:
  using TTextCommand::TTextCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    const TCustomParam* name = cm.Eval(ExprField(FormatHistFields::kObject));
    TKovaObject* o = name ? Scene().FindObjectByName(name->AsStr()) : nullptr;
    if (!o) return;
    constexpr int kCodes[] = {PR_FONTHEIGHT, PR_FONTBORDER, PR_FONTSHADOW,
                              PR_WIDTH,      PR_HEIGHT,     PR_LINESPACE};
    std::array<int32_t, 6>& format = cm.H().vars.history;
    // An object without one of the properties gives the catalogue's default for it.
    for (size_t i = 0; i < format.size(); ++i) format[i] = o->GetProp(kCodes[i]).i;
  }
};

}  // namespace

void RegisterTextCommands(CommandFactory& f, SceneServices& services) {
  f.Register(kCmdTextIns, SceneMakerOf<TComTextIns>(services));
  f.Register(kCmdTextClr, SceneMakerOf<TComTextClr>(services));
  f.Register(kCmdCallHist, SceneMakerOf<TComCallHist>(services));
  f.Register(kCmdClrHist, SceneMakerOf<TComClrHist>(services));
  f.Register(kCmdClrRead, SceneMakerOf<TComClrRead>(services));
  f.Register(kCmdFormatHist, SceneMakerOf<TComFormatHist>(services));
}

}  // namespace kova
