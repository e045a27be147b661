#include "text/menu_commands.h"

#include <memory>
#include <string>

#include "scene/scene.h"
#include "scene/services.h"
#include "script/callman.h"
#include "script/command_schema.h"
#include "script/page.h"

namespace kova {
namespace {

// MenuClose: closes the named object with its closing animation (a menu then deletes itself
// once its closing handlers have run).
class TComMenuClose : public TCommand {
 public:
  TComMenuClose(TPage& page, const CommandInfo& info, SceneServices& services)
      : TCommand(page, info), services_(services) {}
  void Execute(TCallMan& cm, TPage*&, int32_t& index) override {
    ++index;
    const TCustomParam* v = cm.Eval(ExprField(MenuCloseFields::kObject));
    if (!v || !services_.scene) return;
    if (TKovaObject* o = services_.scene->FindObjectByName(v->AsStr()))
      o->SetPlayState(TKovaObject::kPlayFadeOut);
  }

 private:
  SceneServices& services_;
};

}  // namespace

void RegisterMenuCommands(CommandFactory& f, SceneServices& services) {
  f.Register(kCmdMenuClose, [&services](TPage& p, const CommandInfo& i) {
    return std::make_unique<TComMenuClose>(p, i, services);
  });
}

}  // namespace kova
