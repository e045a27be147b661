// A game controller as a mouse and a few keys: the left stick and the d-pad move the pointer,
// faster the longer they are held; A and B are the left and right button, the shoulders the
// wheel, Start is Escape and Back switches full screen. Plain logic over the controller's state,
// so it is tested without a device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/geometry.h"

namespace kova {

enum class PadButton : uint8_t {
  kA,
  kB,
  kBack,
  kStart,
  kLeftShoulder,
  kRightShoulder,
  kUp,
  kDown,
  kLeft,
  kRight,
};
inline constexpr size_t kPadButtonCount = 10;

// The controllers' combined state in one frame.
struct PadState {
  int16_t leftX = 0, leftY = 0;  // the left stick, -32768 (left, up) .. 32767
  std::array<bool, kPadButtonCount> buttons{};
  bool Pressed(PadButton b) const { return buttons[static_cast<size_t>(b)]; }
};

// The names scripted input gives buttons ("a", "b", "back", "start", "leftshoulder",
// "rightshoulder", "dpup", "dpdown", "dpleft", "dpright") and the stick's axes ("leftx",
// "lefty").
std::optional<PadButton> PadButtonNamed(std::string_view name);
std::optional<int> PadAxisNamed(std::string_view name);

// What the controller did in a frame, as mouse and keys.
struct PadActions {
  std::optional<Point> move;                  // the pointer's new place in title pixels
  std::vector<std::pair<int, bool>> buttons;  // (0 left / 1 right, down)
  int wheelUp = 0, wheelDown = 0;
  std::vector<std::pair<int, bool>> keys;  // (virtual-key code, down)
  bool toggleFullScreen = false;
};

class GamepadPointer {
 public:
  // Speeds in title pixels per second at full deflection: at first, and after being held for
  // kRampMs.
  static constexpr double kStartSpeed = 240, kTopSpeed = 960;
  static constexpr int32_t kRampMs = 1000;
  static constexpr int32_t kDeadZone = 6000;

  // One frame of `elapsedMs` with the pointer at `pointer` on a screen of width × height.
  // Hardened: the pointer stays on the screen, and a state with every button up (a controller
  // unplugged) releases whatever was held, so nothing stays pressed for ever.
  PadActions Step(const PadState& state, int32_t elapsedMs, Point pointer, int32_t width,
                  int32_t height);

 private:
  PadState last_;
  int32_t heldMs_ = 0;            // how long the pointer has been moving
  double restX_ = 0, restY_ = 0;  // fractions of a pixel carried to the next frame
};

}  // namespace kova
