// The base of commands that act on the scene of the player that loaded their page: the
// component commands here and the text and menu commands above.
#pragma once

#include <memory>
#include <string>

#include "common/bytes.h"
#include "scene/object.h"
#include "scene/scene.h"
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

// The saved state of a command that waits on one object (TextIns, MovieStop): the state tag,
// the object's name (empty when there is none), then its wait and block-events flags.
struct ObjectWaitState {
  std::string name;
  bool wait = false, block = false;

  static void Write(ByteWriter& w, const TKovaBaseList& scene, uint32_t target, bool wait,
                    bool block) {
    w.Raw("kova100");
    const TKovaObject* o = target ? scene.Get(target) : nullptr;
    WriteSceneString(w, o ? o->GetName() : std::string());
    w.U8(wait);
    w.U8(block);
  }
  static ObjectWaitState Read(ByteReader& r) {
    ReadStateVersion(r);
    ObjectWaitState s;
    s.name = ReadSceneString(r);
    s.wait = r.U8() != 0;
    s.block = r.U8() != 0;
    return s;
  }
};

// The maker of a scene command bound to the player's services.
template <typename T>
CommandFactory::Maker SceneMakerOf(SceneServices& services) {
  return
      [&services](TPage& p, const CommandInfo& i) { return std::make_unique<T>(p, i, services); };
}

}  // namespace kova
