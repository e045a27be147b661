#include "scene/scene_commands.h"

#include "common/error.h"
#include "expr/sysfunc.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "script/callman.h"

namespace kova {
namespace {

// A command that acts on the scene of the player that loaded its page.
class TSceneCommand : public TCommand {
 public:
  TSceneCommand(TPage& page, const CommandInfo& info, SceneServices& services)
      : TCommand(page, info), services_(services) {}

 protected:
  TKovaBaseList& Scene() const { return *services_.scene; }

 private:
  SceneServices& services_;
};

template <typename T>
CommandFactory::Maker SceneMakerOf(SceneServices& services) {
  return
      [&services](TPage& p, const CommandInfo& i) { return std::make_unique<T>(p, i, services); };
}

std::string StrOf(const TCustomParam* v) {
  return v ? v->AsStr() : std::string();
}

// Applies a creating command's property list in the fixed creation order; a property whose
// expression gives no value takes its empty creation parameter.
void ApplyCreationProps(TCallMan& cm, const PropExprs* exprs, TKovaObject& obj,
                        TKovaBaseList& scene) {
  if (exprs) {
    for (uint8_t code : CreationOrder()) {
      const std::optional<PageExpr>& e = (*exprs)[code];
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
    if (const ControlType* t = Scene().Types().Find(type_); t && t->prepare)
      t->prepare(*obj, exprs);
    ApplyCreationProps(cm, exprs, *obj, Scene());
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
}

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
}

}  // namespace kova
