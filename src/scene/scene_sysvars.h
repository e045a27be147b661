// The system variables that read the scene: mouse, wheel, keys and the keyboard focus of the
// current screen.
#pragma once

#include "expr/sysvars.h"
#include "scene/scene.h"

namespace kova {

// @LClick, @RClick, @LPush, @RPush, @MouseX, @MouseY, @WheelDown, @WheelUp, @KeyPush,
// @KeyClick, @KeyRepeat (keys 0..255, then 256 wheel down and 257 wheel up) and @ActiveCompo
// (the focused control's name; writing a name moves the focus there when that control can
// take it).
void RegisterSceneSysVars(SysVarRegistry& r, TKovaBaseList& scene);

}  // namespace kova
