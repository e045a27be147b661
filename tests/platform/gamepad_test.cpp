// A game controller as mouse and keys: the pointer's speed and its bounds, the buttons' edges,
// releases when a controller goes; and SDL's virtual controller read through the same path a
// real one takes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "common/virtual_keys.h"
#include "platform/gamepad_pointer.h"
#include "platform/sdl_gamepads.h"

namespace kova {
namespace {

// Builds a controller state with the left stick at (x, y) and the listed buttons down; every other
// button is up.
PadState With(std::initializer_list<PadButton> down, int16_t x = 0, int16_t y = 0) {
  PadState s;
  s.leftX = x;
  s.leftY = y;
  for (PadButton b : down) s.buttons[static_cast<size_t>(b)] = true;
  return s;
}

TEST(GamepadPointer, TheStickMovesFasterTheLongerItIsHeld) {
  GamepadPointer pad;
  Point at{100, 100};
  std::vector<int32_t> steps;
  for (int frame = 0; frame < 80; ++frame) {
    // Bounds of 10000 keep the pointer far from any edge over these 80 frames of a full push to
    // the right.
    const PadActions a = pad.Step(With({}, 32767), 16, at, 10000, 10000);
    ASSERT_TRUE(a.move) << frame;
    steps.push_back(a.move->x - at.x);
    EXPECT_EQ(a.move->y, at.y);
    at = *a.move;
  }
  // 240 px/s at first (about 4 a frame of 16 ms), 960 px/s once held for a second (about 15).
  EXPECT_LE(steps.front(), 5);
  EXPECT_GE(steps.back(), 15);
  // Never slower than the frame before (but for the carried fraction of a pixel).
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i], steps[i - 1] - 1) << i;
}

TEST(GamepadPointer, SmallPushesStayInTheDeadZoneAndTheDpadPushesFully) {
  GamepadPointer pad;
  // A push of 5000 on both axes gives no move at all.
  EXPECT_FALSE(pad.Step(With({}, 5000, -5000), 16, {50, 50}, 640, 480).move);
  GamepadPointer dpad;
  // Up and left on the D-pad move the pointer by the same amount on each axis, as a full push
  // would.
  const PadActions a = dpad.Step(With({PadButton::kUp, PadButton::kLeft}), 16, {50, 50}, 640, 480);
  ASSERT_TRUE(a.move);
  EXPECT_LT(a.move->x, 50);
  EXPECT_LT(a.move->y, 50);
  EXPECT_EQ(50 - a.move->x, 50 - a.move->y);
}

TEST(GamepadPointer, ThePointerStaysOnTheScreen) {
  GamepadPointer pad;
  Point at{630, 5};
  for (int frame = 0; frame < 200; ++frame)
    if (auto m = pad.Step(With({}, 32767, -32768), 16, at, 640, 480).move) at = *m;
  // The pointer clamps to the last pixel of each bound, 639 and 479 for 640 by 480, and to 0 at
  // the other edge.
  EXPECT_EQ(at, (Point{639, 0}));
  for (int frame = 0; frame < 300; ++frame)
    if (auto m = pad.Step(With({}, -32768, 32767), 16, at, 640, 480).move) at = *m;
  EXPECT_EQ(at, (Point{0, 479}));
}

TEST(GamepadPointer, ButtonsReportTheirEdges) {
  struct Case {
    PadButton button;
    std::vector<std::pair<int, bool>> buttons, keys;
    int wheelUp, wheelDown;
    bool fullScreen;
  };
  const Case cases[] = {
      {PadButton::kA, {{0, true}}, {}, 0, 0, false},
      {PadButton::kB, {{1, true}}, {}, 0, 0, false},
      {PadButton::kStart, {}, {{kVkEscape, true}}, 0, 0, false},
      {PadButton::kLeftShoulder, {}, {}, 1, 0, false},
      {PadButton::kRightShoulder, {}, {}, 0, 1, false},
      {PadButton::kBack, {}, {}, 0, 0, true},
  };
  // Each button's press gives one result. A and B press mouse buttons 0 and 1, Start presses
  // Escape, the shoulders give one wheel step up or down, and Back toggles full screen. A fresh
  // pointer per case keeps earlier presses from counting.
  for (const Case& c : cases) {
    GamepadPointer pad;
    const PadActions down = pad.Step(With({c.button}), 16, {1, 1}, 64, 48);
    EXPECT_EQ(down.buttons, c.buttons) << static_cast<int>(c.button);
    EXPECT_EQ(down.keys, c.keys) << static_cast<int>(c.button);
    EXPECT_EQ(down.wheelUp, c.wheelUp);
    EXPECT_EQ(down.wheelDown, c.wheelDown);
    EXPECT_EQ(down.toggleFullScreen, c.fullScreen);
    // Held: nothing more happens.
    const PadActions held = pad.Step(With({c.button}), 16, {1, 1}, 64, 48);
    EXPECT_TRUE(held.buttons.empty() && held.keys.empty() && held.wheelUp + held.wheelDown == 0 &&
                !held.toggleFullScreen);
  }
}

TEST(GamepadPointer, AControllerThatGoesReleasesWhatItHeld) {
  GamepadPointer pad;
  pad.Step(With({PadButton::kA, PadButton::kB, PadButton::kStart}), 16, {1, 1}, 64, 48);
  // A controller pulled out reads as all up.
  const PadActions gone = pad.Step(PadState{}, 16, {1, 1}, 64, 48);
  // Going from held to an all-up state releases both mouse buttons and the Escape key, in that
  // order.
  EXPECT_EQ(gone.buttons, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
  EXPECT_EQ(gone.keys, (std::vector<std::pair<int, bool>>{{kVkEscape, false}}));
}

TEST(GamepadPointer, ScriptedNamesFindButtonsAndAxes) {
  EXPECT_EQ(PadButtonNamed("a"), PadButton::kA);
  EXPECT_EQ(PadButtonNamed("dpright"), PadButton::kRight);
  EXPECT_EQ(PadButtonNamed("rightshoulder"), PadButton::kRightShoulder);
  // Names match in lower case only, so uppercase and unknown names give none; "lefty" is axis 1.
  EXPECT_FALSE(PadButtonNamed("A"));
  EXPECT_FALSE(PadButtonNamed("guide"));
  EXPECT_EQ(PadAxisNamed("lefty"), 1);
  EXPECT_FALSE(PadAxisNamed("rightx"));
}

TEST(SdlGamepads, AVirtualControllerIsReadAndItsUnplugReleasesEverything) {
  // Only SDL's virtual controller is used, and if Available fails the test reports SDL's error.
  SdlGamepads pads(/*virtualOnly=*/true);
  ASSERT_TRUE(pads.Available()) << SDL_GetError();
  EXPECT_EQ(pads.Poll().leftX, 0) << "nothing plugged in";
  ASSERT_TRUE(pads.PlugVirtual()) << SDL_GetError();
  pads.SetVirtualAxis(0, 20000);
  pads.SetVirtualButton(PadButton::kA, true);
  pads.SetVirtualButton(PadButton::kLeft, true);
  const PadState s = pads.Poll();
  EXPECT_EQ(s.leftX, 20000);
  EXPECT_TRUE(s.Pressed(PadButton::kA));
  EXPECT_TRUE(s.Pressed(PadButton::kLeft));
  EXPECT_FALSE(s.Pressed(PadButton::kB));
  // Unplugging must read as every button up and the stick centred.
  pads.UnplugVirtual();
  const PadState gone = pads.Poll();
  EXPECT_FALSE(gone.Pressed(PadButton::kA));
  EXPECT_EQ(gone.leftX, 0);
}

}  // namespace
}  // namespace kova
