/*
 * Binds the script's system variables to the scene. Each getter or setter is a lambda capturing
 * the scene by reference, so the scene must outlive the registry. Click flags can be written back
 * to clear them. Wheel flags, press states and mouse coordinates are read-only. The three key
 * arrays share one lookup that routes each index to the matching key query, and the focus variable
 * reads the focused control's name and moves the focus on write under the scene's own focus rules.
 */
#include "scene/scene_sysvars.h"

namespace kova {

namespace {

// A flag of the active screen's input state, read and optionally cleared by scripts.
template <bool TKovaBase::*Flag>
SysVarSource ScreenFlag(TKovaBaseList& scene, bool writable) {
  std::function<void(int32_t)> write;
  // Any nonzero value sets the flag; zero clears it.
  if (writable) write = [&scene](int32_t v) { scene.ActiveScreen().*Flag = v != 0; };
  return SysVarSource::Int([&scene] { return static_cast<int32_t>(scene.ActiveScreen().*Flag); },
                           std::move(write));
}

bool KeyOf(TKovaBaseList& scene, int index, int k) {
  const TKovaBase& s = scene.ActiveScreen();
  // Codes 256 and 257 read the wheel flags whatever the index, so Push, Click and Repeat agree on
  // them.
  if (k == 256) return s.wheelDown;
  if (k == 257) return s.wheelUp;
  switch (index) {
    case kSysKeyPush:
      return scene.IsKeyDown(k);
    case kSysKeyClick:
      return scene.WasKeyPressed(k);
    // kSysKeyRepeat, and any other index, uses the triggered query.
    default:
      return scene.WasKeyTriggered(k);
  }
}

void FocusByName(TKovaBaseList& scene, const std::string& name) {
  // An empty name leaves the focus unchanged, as does a name matching no object or a control
  // failing a check below.
  if (name.empty()) return;
  TKovaObject* o = scene.FindObjectByName(name);
  TKovaControl* c = o ? o->AsControl() : nullptr;
  // The same conditions under which the scene itself would hand the control the focus.
  if (!c || c->IsScreen() || !c->IsVisible() || !c->HandleKey() || c->IsPaused() ||
      c->Screen() != &scene.ActiveScreen())
    return;
  scene.SetFocus(c);
}

}  // namespace

void RegisterSceneSysVars(SysVarRegistry& r, TKovaBaseList& scene) {
  r.Register(kSysLClick, ScreenFlag<&TKovaBase::leftClick>(scene, true));
  r.Register(kSysRClick, ScreenFlag<&TKovaBase::rightClick>(scene, true));
  // A press a control has captured is the control's, not the script's.
  r.Register(kSysLPush,
             SysVarSource::Int([&scene] { return int32_t{scene.ActiveScreen().LeftPushed()}; }));
  r.Register(kSysRPush,
             SysVarSource::Int([&scene] { return int32_t{scene.ActiveScreen().RightPushed()}; }));
  r.Register(kSysWheelDown, ScreenFlag<&TKovaBase::wheelDown>(scene, false));
  r.Register(kSysWheelUp, ScreenFlag<&TKovaBase::wheelUp>(scene, false));
  r.Register(kSysMouseX, SysVarSource::Int([&scene] { return scene.ActiveScreen().mouseX; }));
  r.Register(kSysMouseY, SysVarSource::Int([&scene] { return scene.ActiveScreen().mouseY; }));
  for (const int index : {kSysKeyPush, kSysKeyClick, kSysKeyRepeat})
    r.Register(index,
               SysVarSource::Keys([&scene, index](int k) { return KeyOf(scene, index, k); }));
  r.Register(kSysActiveCompo, SysVarSource::Str(
                                  [&scene] {
                                    TKovaControl* f = scene.Focus();
                                    return f ? f->GetName() : std::string();
                                  },
                                  [&scene](const std::string& v) { FocusByName(scene, v); }));
}

}  // namespace kova
