// The player's window on the desktop: the title's screen, scaled, under a 22-point dock with
// three buttons, or the whole display in full screen with the picture scaled and letterboxed.
// The user may resize the window; the picture keeps its proportions with borders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "platform/display_modes.h"
#include "platform/window_scaling.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kova {

// A dock button's caption as coverage (0 empty .. 255 ink), drawn centred on the button.
struct DockLabel {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;  // width × height, row by row
};

struct InputEvent {
  enum Kind {
    kMove,
    kButtonDown,
    kButtonUp,
    kWheel,
    kKeyDown,
    kKeyUp,
    kActivate,
    kDeactivate,
    kClose,       // the window's close button or the dock's exit button
    kScreenshot,  // F12 or the dock's camera button: the title never sees it
    kText,     // committed text input (UTF-8)
    kCompose,  // the input method's pre-edit text (UTF-8) and caret; empty ends it
  };
  Kind kind = kMove;
  int32_t x = 0, y = 0;  // title pixels (move and buttons)
  int button = 0;        // 1 left, 2 right, 3 middle
  int wheel = 0;         // +1 up, -1 down
  int32_t vk = 0;        // virtual-key code
  bool repeat = false;   // a key down the system repeated (typing only)
  std::string text;      // kText, kCompose
  int32_t caret = 0;     // kCompose: characters into the text
};

class SdlWindow {
 public:
  static constexpr int kDockHeight = 22;
  static constexpr int kButtonWidth = 67, kButtonHeight = 18;

  static constexpr int kDockButtons = 3;

  // Opens a window of the title's size times the scale plus the dock, centred on the display.
  SdlWindow(const std::string& utf8Title, int width, int height, WindowScaling scaling = {});
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Uploads the given rectangles of a 0x00RRGGBB picture of the title's size and shows it;
  // `rowOf(y)` gives row y of the picture.
  void Present(const std::function<const uint32_t*(int32_t)>& rowOf,
               const std::vector<Rect>& dirty);
  // Everything that happened since the last call. Key repeats of the desktop are dropped;
  // Alt+Enter and the dock's switch button toggle full screen here.
  std::vector<InputEvent> Poll();
  // Text input on while a text field has the keyboard, with the input method's window at the
  // caret (title pixels); off for none.
  void SetTextInput(std::optional<Rect> caret);

  // The captions of the exit, the switch and the screenshot button; empty labels leave a button
  // plain.
  void SetDockLabels(const DockLabel& exit, const DockLabel& fullScreen,
                     const DockLabel& screenshot);

  // False when the switch failed; the window is then back as it was.
  bool SetFullScreen(bool on);
  bool FullScreen() const { return fullScreen_; }
  // Full screen in that display mode instead of the desktop's (letterboxed); the mode is kept
  // for the next switch to full screen. False when the display refused it.
  bool UseDisplayMode(const DisplayMode& mode);
  // Window pixels to title pixels, and moving the pointer to a title pixel.
  Point ToTitle(int32_t x, int32_t y) const;
  void WarpPointer(int32_t x, int32_t y);
  // Frames that uploaded something.
  int64_t PresentCount() const { return presents_; }
  // The scale the window opened with.
  int32_t Scale() const { return scale_; }

 private:
  // Where the title's picture goes in the window, in pixels of the drawing (which a high-DPI
  // display makes larger than the window's points).
  Rect Target() const;
  // A point of an event (window points) in pixels of the drawing.
  Point ToPixels(int32_t x, int32_t y) const;
  // Drawing pixels per window point.
  float PixelRatio() const;
  void DrawDock();
  void WindowedSize();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* dockLabels_[kDockButtons] = {nullptr, nullptr, nullptr};
  int width_, height_;
  WindowScaling scaling_;
  int32_t scale_ = 1;
  bool nearest_ = true;  // the texture's filter now
  bool fullScreen_ = false;
  std::optional<DisplayMode> mode_;  // none: the desktop's own
  bool textInput_ = false;
  bool dockShown_ = false;  // full screen: the mouse is at the top
  int64_t presents_ = 0;
};

}  // namespace kova
