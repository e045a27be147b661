// SDL's game controllers: opened as they are plugged in, closed as they go, read once a frame.
// Scripted runs plug in a virtual controller of SDL's instead, and read nothing else, so a
// controller lying on the desk never changes a headless run.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gamepad_pointer.h"

struct _SDL_GameController;
struct _SDL_Joystick;

namespace kova {

class SdlGamepads {
 public:
  // Starts SDL's controller support; Available() tells whether it could.
  explicit SdlGamepads(bool virtualOnly);
  ~SdlGamepads();
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  bool Available() const { return started_; }
  // Opens controllers plugged in since the last call, closes those pulled out, and gives the
  // combined state of the ones open (all up with none).
  PadState Poll();

  // The virtual controller: plugged in and out, and moved, as scripted input says. False when
  // SDL cannot make one.
  bool PlugVirtual();
  void UnplugVirtual();
  void SetVirtualAxis(int axis, int16_t value);
  void SetVirtualButton(PadButton button, bool down);

 private:
  void OpenNew();
  void CloseGone();

  bool started_ = false;
  bool virtualOnly_;
  std::vector<_SDL_GameController*> open_;
  int32_t virtualId_ = -1;                // the virtual controller's instance id
  _SDL_Joystick* virtualDevice_ = nullptr;  // held open to set its values
};

}  // namespace kova
