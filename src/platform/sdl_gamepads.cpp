/*
 * Reads the attached game controllers through SDL by polling and merges them into one PadState,
 * with an optional virtual controller that scripted input drives. Poll updates SDL, closes
 * controllers that were pulled, opens new ones, then sums the sticks and ORs the buttons.
 * PlugVirtual must succeed before SetVirtualAxis or SetVirtualButton do anything. With virtualOnly
 * set, only the virtual device is opened.
 */
#include "platform/sdl_gamepads.h"

#include <SDL.h>

#include <algorithm>

namespace kova {

namespace {

// Listed in PadButton order, so a PadButton cast to an index picks its SDL button.
constexpr SDL_GameControllerButton kSdlButtons[kPadButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,           SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_BACK,        SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_DPAD_UP,     SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,   SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};

// Indexes 0 and 1 match the numbers PadAxisNamed gives leftx and lefty.
constexpr SDL_GameControllerAxis kSdlAxes[] = {SDL_CONTROLLER_AXIS_LEFTX,
                                               SDL_CONTROLLER_AXIS_LEFTY};

// The stick's sum over several controllers stays on the axis.
int16_t AddAxis(int16_t a, int16_t b) {
  // Example: two sticks at 30000 sum to 60000, which is clamped to 32767.
  return static_cast<int16_t>(std::clamp(int32_t{a} + b, -32768, 32767));
}

}  // namespace

SdlGamepads::SdlGamepads(bool virtualOnly) : virtualOnly_(virtualOnly) {
  // Without the subsystem, Poll returns a state with everything up and PlugVirtual plugs nothing.
  started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!started_) return;
  // Read by polling once a frame: no events pile up in a run that never polls events.
  SDL_GameControllerEventState(SDL_IGNORE);
  SDL_JoystickEventState(SDL_IGNORE);
}

SdlGamepads::~SdlGamepads() {
  for (SDL_GameController* c : open_) SDL_GameControllerClose(c);
  UnplugVirtual();
  if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::OpenNew() {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (virtualOnly_ && id != virtualId_) continue;
    // A device that is already open has the same instance id, so each one is opened once.
    const bool known = std::any_of(open_.begin(), open_.end(), [id](SDL_GameController* c) {
      return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id;
    });
    if (known) continue;
    if (SDL_GameController* c = SDL_GameControllerOpen(i)) open_.push_back(c);
  }
}

void SdlGamepads::CloseGone() {
  std::erase_if(open_, [](SDL_GameController* c) {
    if (SDL_GameControllerGetAttached(c)) return false;
    SDL_GameControllerClose(c);
    return true;
  });
}

PadState SdlGamepads::Poll() {
  PadState s;
  if (!started_) return s;
  // Finds new and pulled devices and takes the virtual controller's values.
  SDL_GameControllerUpdate();
  CloseGone();
  OpenNew();
  for (SDL_GameController* c : open_) {
    s.leftX = AddAxis(s.leftX, SDL_GameControllerGetAxis(c, kSdlAxes[0]));
    s.leftY = AddAxis(s.leftY, SDL_GameControllerGetAxis(c, kSdlAxes[1]));
    for (size_t b = 0; b < kPadButtonCount; ++b)
      s.buttons[b] = s.buttons[b] || SDL_GameControllerGetButton(c, kSdlButtons[b]) != 0;
  }
  return s;
}

bool SdlGamepads::PlugVirtual() {
  // When a device is already plugged, this returns true without adding a second one.
  if (!started_ || virtualId_ >= 0) return virtualId_ >= 0;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Kova scripted controller";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return false;
  // Values are set on this opened joystick, and it supplies the instance id that OpenNew compares.
  virtualDevice_ = SDL_JoystickOpen(index);
  if (!virtualDevice_) {
    SDL_JoystickDetachVirtual(index);
    return false;
  }
  virtualId_ = SDL_JoystickInstanceID(virtualDevice_);
  return true;
}

void SdlGamepads::UnplugVirtual() {
  if (!virtualDevice_) return;
  // Detaching takes a device index, so the index is found by instance id.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == virtualId_) SDL_JoystickDetachVirtual(i);
  SDL_JoystickClose(virtualDevice_);
  virtualDevice_ = nullptr;
  virtualId_ = -1;
}

void SdlGamepads::SetVirtualAxis(int axis, int16_t value) {
  // Axes outside the two known ones are ignored, and so is every call while no virtual device is
  // plugged.
  if (!virtualDevice_ || axis < 0 || axis >= static_cast<int>(std::size(kSdlAxes))) return;
  SDL_JoystickSetVirtualAxis(virtualDevice_, kSdlAxes[axis], value);
}

void SdlGamepads::SetVirtualButton(PadButton button, bool down) {
  if (!virtualDevice_) return;
  SDL_JoystickSetVirtualButton(virtualDevice_, kSdlButtons[static_cast<size_t>(button)],
                               down ? 1 : 0);
}

}  // namespace kova
