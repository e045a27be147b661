// The base of commands that act on the scene of the player that loaded their page: the
// component commands here and the text and menu commands above.
#pragma once

#include <memory>

#include "scene/services.h"
#include "script/page.h"

namespace kova {

class TKovaBaseList;

class TSceneCommand : public TCommand {
 public:
  TSceneCommand(TPage& page, const CommandInfo& info, SceneServices& services)
      : TCommand(page, info), services_(services) {}

 protected:
  TKovaBaseList& Scene() const { return *services_.scene; }
  SceneServices& Services() const { return services_; }

 private:
  SceneServices& services_;
};

// The maker of a scene command bound to the player's services.
template <typename T>
CommandFactory::Maker SceneMakerOf(SceneServices& services) {
  return
      [&services](TPage& p, const CommandInfo& i) { return std::make_unique<T>(p, i, services); };
}

}  // namespace kova
