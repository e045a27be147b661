#include "scene/scene_commands.h"

#include <algorithm>
#include <optional>

#include "common/error.h"
#include "common/saturate.h"
#include "common/title_files.h"
#include "gfx/dibx.h"
#include "expr/convert.h"
#include "expr/sysfunc.h"
#include "scene/control_types.h"
#include "scene/images.h"
#include "scene/prop_motion.h"
#include "scene/scene.h"
#include "scene/scene_command.h"
#include "scene/services.h"
#include "script/callman.h"

namespace kova {
namespace {

std::string StrOf(const TCustomParam* v) {
  return v ? v->AsStr() : std::string();
}

// Applies a creating command's property list in the fixed creation order; a property whose
// expression gives no value takes its empty creation parameter.
void ApplyCreationProps(TCallMan& cm, const PropExprs* exprs, TKovaObject& obj,
                        TKovaBaseList& scene) {
  if (exprs) {
    for (uint8_t code : CreationOrder()) {
      const PageExpr* e = exprs->Find(code);
      if (!e || SkippedAtCreation(code)) continue;
      const TCustomParam* v = cm.Eval(*e);
      const PropInfo& info = PropInfoOf(code);
      PropValue pv = v ? PropFromParam(code, *v) : info.emptyCreate.value_or(info.unsupported);
      if (code == PR_NAME) {
        if (!pv.s.empty()) obj.SetName(pv.s);
      } else if (code == PR_PARENT) {
        if (TKovaControl* c = obj.AsControl()) {
          TKovaControl* p = scene.FindParent(pv.s);
          c->SetParent(p ? p : &scene.ActiveScreen());
        }
      } else {
        obj.SetProp(code, pv);
      }
    }
  }
  obj.Invalidate();
}

// A command that creates an object of its type through the scene's table of types and
// applies its property list.
class TComCreate : public TSceneCommand {
 public:
  TComCreate(TPage& page, const CommandInfo& info, SceneServices& services, int type)
      : TSceneCommand(page, info, services), type_(type) {}
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TKovaObject* obj = Scene().CreateByType(type_);
    if (!obj) {
      cm.Note(std::string(Info().name) + ": the scene has no type " + std::to_string(type_));
      return;
    }
    const auto* props = std::get_if<std::shared_ptr<PropExprs>>(&Field(CreateFields::kProps));
    const PropExprs* exprs = props ? props->get() : nullptr;
    const ControlType* t = Scene().Types().Find(type_);
    if (t && t->prepare) t->prepare(*obj, exprs);
    ApplyCreationProps(cm, exprs, *obj, Scene());
    if (t && t->created) t->created(*obj);
  }

 private:
  int type_;
};

// The object a command names, and the property code it gives.
TKovaObject* TargetOf(TCallMan& cm, TKovaBaseList& scene, const PageExpr& e) {
  return scene.FindObjectByName(StrOf(cm.Eval(e)));
}
int32_t PropCodeOf(TCallMan& cm, const PageExpr& e) {
  const TCustomParam* v = cm.Eval(e);
  if (!v) throw Error(kBadPropSpec);
  return v->AsInt();
}

class TComGetProp : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TKovaObject* o = TargetOf(cm, Scene(), ExprField(GetPropFields::kObject));
    if (!o) return;
    const int32_t code = PropCodeOf(cm, ExprField(GetPropFields::kProp));
    const std::string& var = StrField(GetPropFields::kVar);
    if (var.empty()) return;
    if (TParamCollectionItem* item = cm.H().vars.FindItem(var))
      GetPropByCode(*o, code, item->Value());
  }
};

class TComSetProp : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TKovaObject* o = TargetOf(cm, Scene(), ExprField(SetPropFields::kObject));
    if (!o) return;
    const int32_t code = PropCodeOf(cm, ExprField(SetPropFields::kProp));
    if (const TCustomParam* v = cm.Eval(ExprField(SetPropFields::kValue)))
      SetPropByCode(*o, code, *v);
  }
};

class TComObjDel : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    const std::string name = StrOf(cm.Eval(ExprField(ObjDelFields::kObject)));
    if (name.empty()) return;
    TKovaObject* o = Scene().FindObjectByName(name);
    // The screens live as long as the scene; a script cannot delete them.
    if (o && !(o->AsControl() && o->AsControl()->IsScreen())) o->Scrap();
  }
};

// ---- Cabinets ----

// The names an object-name list gives, each expression's whole string value.
std::vector<std::string> NamesOf(TCallMan& cm, const std::vector<PageExpr>& exprs) {
  std::vector<std::string> names;
  for (const PageExpr& e : exprs)
    names.push_back(StrOf(cm.Eval(e)));
  return names;
}

// Which children a cabinet command moves: those named, or with `invert` those not named.
struct Selection {
  bool invert = false;
  std::vector<std::string> names;
  bool Selects(const TKovaObject& o) const {
    const bool named = std::find(names.begin(), names.end(), o.GetName()) != names.end();
    return named != invert;
  }
};

class TComCabinet : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;

 protected:
  std::string CabinetName(TCallMan& cm) const {
    const auto* props = std::get_if<std::shared_ptr<PropExprs>>(&Field(CabinetFields::kProps));
    const PageExpr* name = props && *props ? (*props)->Find(PR_NAME) : nullptr;
    if (!name) return {};
    return StrOf(cm.Eval(*name));
  }
  Selection Selected(TCallMan& cm) const {
    Selection s;
    const TCustomParam* inv = cm.Eval(ExprField(CabinetFields::kInvert));
    s.invert = inv && inv->AsBool();
    s.names = NamesOf(cm, std::get<std::vector<PageExpr>>(Field(CabinetFields::kObjects)));
    return s;
  }
  TKovaCabinet* FindCabinet(const std::string& name) const {
    TKovaObject* o = Scene().FindObjectByName(name);
    TKovaControl* c = o ? o->AsControl() : nullptr;
    return c && c->IsCabinet() ? static_cast<TKovaCabinet*>(c) : nullptr;
  }
  // Moves the selected children of `from`, last to first, under `to`.
  static void Move(TKovaControl& from, TKovaControl& to, const Selection& s) {
    const std::vector<TKovaControl*> children = from.Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      TKovaControl* c = *it;
      // Hardened: a cabinet never takes itself or one of its ancestors, because the object
      // would become its own parent.
      if (c == &to || c->IsAncestorOf(&to)) continue;
      if (s.Selects(*c)) c->SetParent(&to);
    }
  }
};

class TComSaveCabinet : public TComCabinet {
 public:
  using TComCabinet::TComCabinet;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    const std::string name = CabinetName(cm);
    TKovaCabinet* cabinet = FindCabinet(name);
    if (!cabinet) {
      cabinet = static_cast<TKovaCabinet*>(Scene().CreateByType(LT_CABINET));
      if (!cabinet) return;
      if (!name.empty()) cabinet->SetName(name);
      cabinet->SetParent(&Scene().GetScreen(0));
    }
    const Selection s = Selected(cm);
    Move(Scene().GetScreen(1 - Scene().ActiveIndex()), *cabinet, s);
    if (cabinet->Children().empty()) cabinet->Scrap();
  }
};

class TComLoadCabinet : public TComCabinet {
 public:
  using TComCabinet::TComCabinet;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    TKovaCabinet* cabinet = FindCabinet(CabinetName(cm));
    if (!cabinet) return;
    const Selection s = Selected(cm);
    Move(*cabinet, Scene().GetScreen(1 - Scene().ActiveIndex()), s);
    if (cabinet->Children().empty()) cabinet->Scrap();
  }
};

// ---- Media ----

class TComMediaPlay : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    if (TKovaObject* o = TargetOf(cm, Scene(), ExprField(MediaPlayFields::kObject))) o->Play();
  }
};

class TComMovieStop : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  bool BlocksEvents() const override { return block_; }
  void Begin(TCallMan& cm) override {
    const TCustomParam* b = cm.Eval(ExprField(MovieStopFields::kBlock));
    block_ = b && b->AsBool();
    wait_ = false;
    target_ = 0;
    const std::string name = StrOf(cm.Eval(ExprField(MovieStopFields::kObject)));
    if (name.empty()) return;
    TKovaObject* o = Scene().FindObjectByName(name);
    // Hardened: the screens are never stopped and scrapped, because the scene needs both.
    if (!o || (o->AsControl() && o->AsControl()->IsScreen())) return;
    const TCustomParam* f = cm.Eval(ExprField(MovieStopFields::kFade));
    const int32_t fade = f ? f->AsInt() : 0;
    if (fade > 0) {
      if (!SourceKnown(o->GetProp(PR_SOURCE).s)) return;
      const int32_t state = o->PlayState();
      if (state != TKovaObject::kPlayNow && state != TKovaObject::kPlayFadeIn) return;
      o->SetProp(PR_DELAY, PropValue::Int(fade));
      o->SetPlayState(TKovaObject::kPlayFadeOut);
      target_ = o->Id();
    } else {
      o->SetPlayState(TKovaObject::kPlayStopped);
      o->Scrap();
      return;
    }
    const TCustomParam* w = cm.Eval(ExprField(MovieStopFields::kWait));
    wait_ = w && w->AsBool();
  }
  void Execute(TCallMan&, TPage*&, int32_t& index) override {
    if (target_ == 0 || !wait_ || !Scene().IsRegistered(target_)) ++index;
  }
  void SaveState(ByteWriter& w) const override {
    ObjectWaitState::Write(w, Scene(), target_, wait_, block_);
  }
  void LoadState(ByteReader& r) override {
    const ObjectWaitState s = ObjectWaitState::Read(r);
    wait_ = s.wait;
    block_ = s.block;
    TKovaObject* o = s.name.empty() ? nullptr : Scene().FindObjectByName(s.name);
    target_ = o ? o->Id() : 0;
  }

 private:
  // Sources on a music disc are always there; files must be known to the title.
  bool SourceKnown(const std::string& source) const {
    if (source.rfind("CD_", 0) == 0) return true;
    TitleFiles* files = Services().files;
    return files && files->FileExists(source);
  }

  uint32_t target_ = 0;  // kept by id: the object may go away while the command waits
  bool wait_ = false, block_ = false;
};

class TComPropMotion : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    // Hardened: the property code is checked before anything is made, because a motion of an
    // impossible property would be left behind with nothing to animate.
    const TCustomParam* code = cm.Eval(ExprField(PropMotionFields::kProp));
    if (!code || !IsPropCode(code->AsInt())) throw Error(kBadPropSpec);
    const uint8_t property = static_cast<uint8_t>(code->AsInt());
    auto* motion = dynamic_cast<TKovaPropMotion*>(Scene().CreateByType(LT_PROPMOTION));
    if (!motion) {
      cm.H().messages.Unavailable(Info(), Page().Name(), line);
      return;
    }
    // Each field counts only when its expression gives a value.
    if (const std::string name = StrOf(cm.Eval(ExprField(PropMotionFields::kName))); !name.empty())
      motion->SetName(name);
    if (const std::string target = StrOf(cm.Eval(ExprField(PropMotionFields::kTarget)));
        !target.empty())
      motion->SetTargetName(target);
    motion->SetProperty(property);
    if (const TCustomParam* v = cm.Eval(ExprField(PropMotionFields::kValue)))
      motion->SetEndValue(v->AsFloat());
    if (const TCustomParam* v = cm.Eval(ExprField(PropMotionFields::kDuration)))
      motion->SetDuration(v->AsInt());
    if (const TCustomParam* v = cm.Eval(ExprField(PropMotionFields::kKind)))
      motion->SetMode(static_cast<uint8_t>(v->AsInt()));
    if (const TCustomParam* v = cm.Eval(ExprField(PropMotionFields::kPaused)))
      motion->SetProp(PR_PAUSED, PropValue::Bool(v->AsBool()));
  }
};

// ---- Flip ----

// The picture of the active screen frozen at the start of a flip; it covers the screen while the
// objects it showed move away and the transition runs. A plain picture of its own surface: no
// key, no mask, opaque.
class TFreezePicture : public TKovaCustomImage {
 public:
  TFreezePicture(TKovaBaseList* scene, const TCustomDIBX& shown) : TKovaCustomImage(scene) {
    picture_.SetSize(shown.Width(), shown.Height(), 32);
    picture_.Assign(shown);
    UpdateSize();
  }

 protected:
  Shown ShownPicture() const override { return {&picture_, nullptr, -1}; }

 private:
  TDIBX picture_;
};

// The name of the frozen picture: internal, so it is neither saved nor listed.
const std::string kFreezeName("\x01\x01", 2);

// Names given one a line in any of the expressions' string values.
std::vector<std::string> LinesOf(TCallMan& cm, const std::vector<PageExpr>& exprs) {
  std::vector<std::string> names;
  for (const std::string& text : NamesOf(cm, exprs)) {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      names.push_back(std::move(line));
      pos = end + 1;
    }
  }
  return names;
}

class TComFlip : public TSceneCommand {
 public:
  // Types above this are not transitions; they flip without one.
  static constexpr int32_t kLastType = 38;
  enum Phase : int32_t { kBegun = 0, kStarting = 1, kRunning = 2, kNoAnimation = 3 };

  using TSceneCommand::TSceneCommand;
  bool BlocksEvents() const override { return block_; }
  bool EndsTurn() const override { return animated_; }

  void Begin(TCallMan& cm) override {
    phase_ = kBegun;
    int32_t type = IntOr(cm, FlipFields::kType, 0) & 0xFF;
    if (type > kLastType) type = 0;
    const TCustomParam* time = cm.Eval(ExprField(FlipFields::kTime));
    animated_ = time && time->AsInt() > 0;
    const int32_t duration = time ? std::max(time->AsInt(), 1) : 1;
    const int32_t reverse = IntOr(cm, FlipFields::kReverse, 0);
    block_ = IntOr(cm, FlipFields::kBlock, 0) != 0;
    clear_ = IntOr(cm, FlipFields::kClear, 0) != 0;
    const TCustomParam* mode = cm.Eval(ExprField(FlipFields::kMode));
    const std::optional<int32_t> m = mode ? std::optional<int32_t>(mode->AsInt()) : std::nullopt;
    const std::vector<std::string> names =
        LinesOf(cm, std::get<std::vector<PageExpr>>(Field(FlipFields::kObjects)));
    if (m) {
      const TKovaControl* freeze = nullptr;
      if (animated_)
        freeze = Freeze();
      else
        phase_ = kNoAnimation;
      CarryOver(*m, names, freeze);
    }
    if (phase_ == kNoAnimation) return;
    TKovaBaseList& scene = Scene();
    scene.StartTransition(scene.ActiveIndex(), type, reverse, true, 0, duration);
    const TCustomParam* wipe = cm.Eval(ExprField(FlipFields::kWipe));
    scene.SetTransitionOptions(OptionalInt(cm, FlipFields::kParam1),
                               OptionalInt(cm, FlipFields::kParam2),
                               wipe ? std::optional<std::string>(wipe->AsStr()) : std::nullopt);
  }

  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    switch (phase_) {
      case kBegun:
        phase_ = kStarting;
        return;
      case kStarting:
        start_ = cm.H().clock.gameClock;
        phase_ = kRunning;
        return;
      case kRunning: {
        // 64 bits: the play-time clock may wrap between two frames.
        const int64_t elapsed = int64_t{cm.H().clock.gameClock} - start_;
        if (elapsed < Scene().TransitionDuration()) {
          Scene().SetTransitionProgress(static_cast<int32_t>(elapsed));
          return;
        }
        break;
      }
      default:
        break;
    }
    Finish();
    ++index;
  }

  void Abort(TCallMan&) override { Finish(); }

  void SaveState(ByteWriter& w) const override {
    w.Raw("kova100");
    w.U8(block_);
    w.U8(clear_);
  }
  void LoadState(ByteReader& r) override {
    if (ReadStateVersion(r) >= 100) {
      block_ = r.U8() != 0;
      clear_ = r.U8() != 0;
    }
  }

 private:
  int32_t IntOr(TCallMan& cm, size_t field, int32_t none) const {
    const TCustomParam* v = cm.Eval(ExprField(field));
    return v ? v->AsInt() : none;
  }
  std::optional<int32_t> OptionalInt(TCallMan& cm, size_t field) const {
    const TCustomParam* v = cm.Eval(ExprField(field));
    return v ? std::optional<int32_t>(v->AsInt()) : std::nullopt;
  }

  // Draws the scene and covers the active screen with what it shows now.
  const TKovaControl* Freeze() {
    TKovaBaseList& scene = Scene();
    scene.DrawNow();
    auto* f = scene.Make<TFreezePicture>(scene.ActivePicture());
    f->SetNameRaw(kFreezeName);
    f->SetProp(PR_IGNOREMOUSE, PropValue::Int(1));
    f->SetParent(&scene.ActiveScreen());
    return f;
  }

  // Moves the children the mode selects to the other screen: mode 0 all but the named, mode 1
  // only the named, any other mode none.
  void CarryOver(int32_t mode, const std::vector<std::string>& names,
                 const TKovaControl* freeze) {
    if (mode != 0 && mode != 1) return;
    TKovaBaseList& scene = Scene();
    TKovaBase& other = scene.GetScreen(1 - scene.ActiveIndex());
    const std::vector<TKovaControl*> children = scene.ActiveScreen().Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (*it == freeze) continue;
      const bool named = std::find(names.begin(), names.end(), (*it)->GetName()) != names.end();
      if (named == (mode == 1)) (*it)->SetParent(&other);
    }
  }

  // Swaps the screens, removes the frozen picture and, when asked, clears the old screen. Both
  // the end and a reset of the interpreter come here.
  void Finish() {
    TKovaBaseList& scene = Scene();
    scene.StartTransition(1 - scene.ActiveIndex(), 0, 0, true, 0, 0);
    if (TKovaObject* f = scene.FindObjectByName(kFreezeName)) f->Scrap();
    if (!clear_) return;
    // Hardened: a reset of the interpreter spares the cabinets as the end of a flip does,
    // because they hold objects a title keeps on purpose.
    for (TKovaControl* c : scene.GetScreen(1 - scene.ActiveIndex()).Children())
      if (!c->IsCabinet()) c->Scrap();
  }

  int32_t phase_ = kBegun;
  int32_t start_ = 0;
  bool animated_ = false, block_ = false, clear_ = false;
};

}  // namespace

void RegisterSceneCommands(CommandFactory& f, const ControlTypes& types, SceneServices& services) {
  for (const ControlType* t : types.Entries()) {
    if (!t->command) continue;
    f.Register(*t->command, [&services, type = t->type](TPage& p, const CommandInfo& i) {
      return std::make_unique<TComCreate>(p, i, services, type);
    });
  }
  f.Register(kCmdGetProp, SceneMakerOf<TComGetProp>(services));
  f.Register(kCmdSetProp, SceneMakerOf<TComSetProp>(services));
  f.Register(kCmdObjDel, SceneMakerOf<TComObjDel>(services));
  f.Register(kCmdSaveCabinet, SceneMakerOf<TComSaveCabinet>(services));
  f.Register(kCmdLoadCabinet, SceneMakerOf<TComLoadCabinet>(services));
  f.Register(kCmdMediaPlay, SceneMakerOf<TComMediaPlay>(services));
  f.Register(kCmdMovieStop, SceneMakerOf<TComMovieStop>(services));
  f.Register(kCmdPropMotion, SceneMakerOf<TComPropMotion>(services));
  f.Register(kCmdFlip, SceneMakerOf<TComFlip>(services));
}

namespace {

// The control a function names, or none.
TKovaControl* ControlNamed(TKovaBaseList& scene, const std::string& name) {
  TKovaObject* o = scene.FindObjectByName(name);
  return o ? o->AsControl() : nullptr;
}

// An item given as a number, or by its name when the text is no number.
int32_t ItemIndex(const TKovaControl& c, const TCustomParam& item) {
  if (item.TypeCode() != kTypeStr) return item.AsInt();
  const std::string text = item.AsStr();
  const std::optional<int32_t> n = TextToIntOpt(text);
  return n ? *n : c.IndexOfItem(text);
}

// GetEnabled, SetEnabled, GetVisible and SetVisible over the items of a control; the setters
// leave their result alone.
void RegisterItemFunctions(TSysFuncMan& funcs, TKovaBaseList& scene) {
  funcs.Register(FindFunction("GetEnabled"), [&scene](FuncCall& c) {
    TKovaControl* o = ControlNamed(scene, c.Arg(0).AsStr());
    c.D().SetBool(o && o->GetItemEnabled(ItemIndex(*o, c.Arg(1))));
  });
  funcs.Register(FindFunction("SetEnabled"), [&scene](FuncCall& c) {
    if (TKovaControl* o = ControlNamed(scene, c.Arg(0).AsStr()))
      o->SetItemEnabled(ItemIndex(*o, c.Arg(1)), c.Arg(2).AsBool());
  });
  funcs.Register(FindFunction("GetVisible"), [&scene](FuncCall& c) {
    TKovaControl* o = ControlNamed(scene, c.Arg(0).AsStr());
    c.D().SetBool(o && o->GetItemVisible(ItemIndex(*o, c.Arg(1))));
  });
  funcs.Register(FindFunction("SetVisible"), [&scene](FuncCall& c) {
    if (TKovaControl* o = ControlNamed(scene, c.Arg(0).AsStr()))
      o->SetItemVisible(ItemIndex(*o, c.Arg(1)), c.Arg(2).AsBool());
  });
}

// ToClientX/Y and ToScreenX/Y move a coordinate by the control's place on the screen; without
// such a control the coordinate stays. ListCompo lists objects; InPrimary asks for the layer
// that holds the input.
void RegisterPlaceFunctions(TSysFuncMan& funcs, TKovaBaseList& scene) {
  const auto shift = [&funcs, &scene](const char* name, bool vertical, int32_t sign) {
    funcs.Register(FindFunction(name), [&scene, vertical, sign](FuncCall& c) {
      const int32_t v = c.Arg(1).AsInt();
      const TKovaControl* o = ControlNamed(scene, c.Arg(0).AsStr());
      const int64_t origin = o ? (vertical ? o->ScreenTop() : o->ScreenLeft()) : 0;
      c.D().SetInt(Sat32(int64_t{v} + sign * origin));
    });
  };
  shift("ToClientX", false, -1);
  shift("ToClientY", true, -1);
  shift("ToScreenX", false, 1);
  shift("ToScreenY", true, 1);
  funcs.Register(FindFunction("ListCompo"), [&scene](FuncCall& c) {
    const int32_t type = c.Has(1) ? c.Arg(1).AsInt() : 0;
    const bool everyType = type == 0 || type >= kObjectTypeCount;
    const TKovaObject* parent = &scene;
    if (c.Has(2) && !c.Arg(2).AsStr().empty()) parent = scene.FindObjectByName(c.Arg(2).AsStr());
    std::vector<std::string> names;
    scene.ListNames(names, everyType ? 0 : type, parent);
    StoreStringArray(c, 0, names);
    c.D().SetInt(static_cast<int32_t>(names.size()));
  });
  // Decision: the layer that holds the input is the last open control that takes the input
  // before anything else (a menu, a map image: the right-click closers), else the active
  // screen; a closing one holds it no more.
  funcs.Register(FindFunction("InPrimary"), [&scene](FuncCall& c) {
    const TKovaObject* o = scene.FindObjectByName(c.Arg(0).AsStr());
    c.D().SetBool(o && o == scene.InputLayer() && !o->IsBusy());
  });
}

}  // namespace

void RegisterSceneFunctions(TSysFuncMan& funcs, TKovaBaseList& scene) {
  funcs.SetPropertyTypes([](int id) { return IsPropCode(id) ? PropInfoOf(id).declared : 1; });
  funcs.Register(kFnGetProp, [&scene](FuncCall& c) {
    TKovaObject* o = scene.FindObjectByName(c.Arg(0).AsStr());
    const int32_t id = c.Arg(1).AsInt();
    if (!IsPropCode(id)) throw Error(kGetPropError);
    if (o) GetPropByCode(*o, id, c.D());
  });
  funcs.Register(kFnSetProp, [&scene](FuncCall& c) {
    TKovaObject* o = scene.FindObjectByName(c.Arg(0).AsStr());
    const int32_t id = c.Arg(1).AsInt();
    if (!IsPropCode(id)) throw Error(kSetPropError);
    if (o) SetPropByCode(*o, id, c.Arg(2));
  });
  funcs.Register(FindFunction("Exists"), [&scene](FuncCall& c) {
    const std::string name = c.Arg(0).AsStr();
    c.D().SetBool(!name.empty() && scene.FindObjectByName(name) != nullptr);
  });
  RegisterItemFunctions(funcs, scene);
  RegisterPlaceFunctions(funcs, scene);
}

}  // namespace kova
