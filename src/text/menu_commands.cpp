#include "text/menu_commands.h"

#include <memory>
#include <string>

#include "common/cp932.h"
#include "expr/jstring.h"
#include "expr/sysfunc.h"
#include "scene/scene.h"
#include "scene/scene_command.h"
#include "scene/services.h"
#include "script/callman.h"
#include "script/command_schema.h"
#include "script/page.h"
#include "text/list_box.h"

namespace kova {
namespace {

// MenuClose: closes the named object with its closing animation (a menu then deletes itself
// once its closing handlers have run).
class TComMenuClose : public TSceneCommand {
 public:
  using TSceneCommand::TSceneCommand;
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    const TCustomParam* v = cm.Eval(ExprField(MenuCloseFields::kObject));
    if (!v || !Services().scene) return;
    if (TKovaObject* o = Scene().FindObjectByName(v->AsStr()))
      o->SetPlayState(TKovaObject::kPlayFadeOut);
  }
};

// The list box of that name, or none.
TKovaCustomListBox* ListBoxNamed(TKovaBaseList& scene, const std::string& name) {
  return dynamic_cast<TKovaCustomListBox*>(scene.FindObjectByName(name));
}

}  // namespace

void RegisterMenuFunctions(TSysFuncMan& funcs, TKovaBaseList& scene) {
  funcs.Register(FindFunction("GetCheck"), [&scene](FuncCall& c) {
    if (TKovaCustomListBox* l = ListBoxNamed(scene, c.Arg(0).AsStr()))
      c.D().SetBool(l->GetChecked(c.Arg(1).AsInt()));
  });
  funcs.Register(FindFunction("SetCheck"), [&scene](FuncCall& c) {
    if (TKovaCustomListBox* l = ListBoxNamed(scene, c.Arg(0).AsStr()))
      l->SetChecked(c.Arg(1).AsInt(), c.Arg(2).AsBool());
  });
  funcs.Register(FindFunction("IndexOfMenu"), [&scene](FuncCall& c) {
    c.D().SetInt(-1);
    TKovaCustomListBox* l = ListBoxNamed(scene, c.Arg(0).AsStr());
    if (!l) return;
    const std::string text = c.Arg(1).AsStr();
    for (int32_t row = 0; row < l->RowTotal(); ++row) {
      // Rows are compared trimmed, ignoring the case of ASCII letters character by character.
      if (!cp932::EqualNoCase(jstr::JTrim(l->RowText(row)), text)) continue;
      c.D().SetInt(row);
      return;
    }
  });
}

void RegisterMenuCommands(CommandFactory& f, SceneServices& services) {
  f.Register(kCmdMenuClose, SceneMakerOf<TComMenuClose>(services));
}

}  // namespace kova
