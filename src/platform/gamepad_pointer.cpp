/*
 * Turns one frame of controller state into mouse and key actions. Button actions come from edges
 * against the state kept from the previous Step, so each press and release is reported once. The
 * stick and d-pad move the pointer at a speed that ramps up while held, and sub-pixel remainders
 * carry over between frames. Names from scripted input map to buttons through a table and to stick
 * axes through PadAxisNamed.
 */
#include "platform/gamepad_pointer.h"

#include <algorithm>
#include <cmath>

#include "common/virtual_keys.h"

namespace kova {

namespace {

constexpr std::pair<std::string_view, PadButton> kButtonNames[] = {
    {"a", PadButton::kA},
    {"b", PadButton::kB},
    {"back", PadButton::kBack},
    {"start", PadButton::kStart},
    {"leftshoulder", PadButton::kLeftShoulder},
    {"rightshoulder", PadButton::kRightShoulder},
    {"dpup", PadButton::kUp},
    {"dpdown", PadButton::kDown},
    {"dpleft", PadButton::kLeft},
    {"dpright", PadButton::kRight},
};

// A stick axis as -1..1 with the dead zone removed.
double Deflection(int16_t axis) {
  const double v = axis;
  if (std::abs(v) < GamepadPointer::kDeadZone) return 0;
  // Example: 6000 maps to 0, 32767 to 1 and 19384 to about 0.5; -32768 comes out slightly past -1
  // and is clamped by the min.
  const double range = 32767.0 - GamepadPointer::kDeadZone;
  const double d = (std::abs(v) - GamepadPointer::kDeadZone) / range;
  return std::copysign(std::min(d, 1.0), v);
}

}  // namespace

std::optional<PadButton> PadButtonNamed(std::string_view name) {
  for (const auto& [n, b] : kButtonNames)
    if (n == name) return b;
  return std::nullopt;
}

std::optional<int> PadAxisNamed(std::string_view name) {
  if (name == "leftx") return 0;
  if (name == "lefty") return 1;
  return std::nullopt;
}

PadActions GamepadPointer::Step(const PadState& state, int32_t elapsedMs, Point pointer,
                                int32_t width, int32_t height) {
  PadActions out;
  const auto pressed = [&](PadButton b) { return state.Pressed(b) && !last_.Pressed(b); };
  const auto released = [&](PadButton b) { return !state.Pressed(b) && last_.Pressed(b); };
  const auto edge = [&](PadButton b, auto&& act) {
    if (pressed(b)) act(true);
    if (released(b)) act(false);
  };
  edge(PadButton::kA, [&](bool down) { out.buttons.emplace_back(0, down); });
  edge(PadButton::kB, [&](bool down) { out.buttons.emplace_back(1, down); });
  edge(PadButton::kStart, [&](bool down) { out.keys.emplace_back(kVkEscape, down); });
  // The shoulders and Back act on the press only; holding them adds nothing.
  if (pressed(PadButton::kLeftShoulder)) ++out.wheelUp;
  if (pressed(PadButton::kRightShoulder)) ++out.wheelDown;
  out.toggleFullScreen = pressed(PadButton::kBack);

  // The d-pad is the stick pushed all the way.
  double dx = Deflection(state.leftX), dy = Deflection(state.leftY);
  if (state.Pressed(PadButton::kLeft)) dx = -1;
  if (state.Pressed(PadButton::kRight)) dx = 1;
  if (state.Pressed(PadButton::kUp)) dy = -1;
  if (state.Pressed(PadButton::kDown)) dy = 1;
  if (dx == 0 && dy == 0) {
    heldMs_ = 0;
    restX_ = restY_ = 0;
  } else if (width > 0 && height > 0) {
    heldMs_ = std::min(kRampMs, heldMs_ + std::max(elapsedMs, 0));
    // Example: after 500 ms held the speed is 240 + 720 × 0.5 = 600 pixels per second; the first
    // 16 ms frame gives 251.52.
    const double speed = kStartSpeed + (kTopSpeed - kStartSpeed) * heldMs_ / kRampMs;
    const double seconds = std::max(elapsedMs, 0) / 1000.0;
    // Squared deflection: a small push moves finely, a full one fast.
    restX_ += std::copysign(dx * dx, dx) * speed * seconds;
    restY_ += std::copysign(dy * dy, dy) * speed * seconds;
    // Example: a full push at the start of a 16 ms frame adds about 4.02, so the pointer moves 4
    // pixels and 0.02 waits for the next frame. trunc rounds toward zero, so leftward remainders
    // stay negative.
    const double stepX = std::trunc(restX_), stepY = std::trunc(restY_);
    restX_ -= stepX;
    restY_ -= stepY;
    const Point to{static_cast<int32_t>(std::clamp<double>(pointer.x + stepX, 0, width - 1)),
                   static_cast<int32_t>(std::clamp<double>(pointer.y + stepY, 0, height - 1))};
    if (to != pointer) out.move = to;
  }
  last_ = state;
  return out;
}

}  // namespace kova
