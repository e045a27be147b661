/*
 * Opens an SDL window, a renderer and a streaming texture of the title's size. Each frame it
 * uploads only the dirty rectangles into that texture and draws the texture letterboxed under a
 * drawn dock, or over the whole output in full screen. Poll turns SDL events into InputEvents. It
 * maps pointer positions through Target and WindowToTitle, so a click lands where the picture was
 * drawn, and it handles the dock's buttons, Alt+Enter and F12 itself. The fullScreen_ and
 * dockShown_ flags are shared by drawing and event handling, and leaving full screen restores the
 * windowed size from scale_.
 */
#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "platform/keys.h"

namespace kova {

namespace {
// Throws an Error that carries SDL's own message for the step that failed.
[[noreturn]] void Fail(const char* what) {
  throw Error(std::string(what) + ": " + SDL_GetError());
}
}  // namespace

SdlWindow::SdlWindow(const std::string& title, int width, int height, WindowScaling scaling)
    : width_(width), height_(height), scaling_(scaling) {
  // Video is started only if it is not already running, and a failure to start it throws.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    Fail("cannot start the display");
  // The defaults equal the window's own size, so a failed query makes AutoScale return 1: for 640
  // × 480, 640 * 9 / 10 = 576, and 576 / 640 = 0, which is clamped up to 1.
  SDL_Rect usable{0, 0, width, height + kDockHeight};
  const bool knowsArea = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  // An explicit scale is used as given. Otherwise the usable area becomes a left, top, right,
  // bottom Rect; for a 2560 × 1400 area and a 640 × 480 title, 2304 / 640 = 3 and (1260 − 22) /
  // 480 = 2, so the scale is 2.
  scale_ = scaling.scale > 0 ? scaling.scale
                             : AutoScale(width, height, kDockHeight,
                                         {usable.x, usable.y, usable.x + usable.w,
                                          usable.y + usable.h});
  // Window size in points: the picture at the scale plus the unscaled dock. For example, 640 × 480
  // at scale 2 gives 1280 × 982.
  const int w = width * scale_, h = height * scale_ + kDockHeight;
  // Hardened: centred in the display's usable area (without panels), but never with the title
  // bar above its top or left edge, because a window larger than the area must stay movable.
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (knowsArea) {
    x = std::max(usable.x, usable.x + (usable.w - w) / 2);
    y = std::max(usable.y, usable.y + (usable.h - h) / 2);
  }
  window_ = SDL_CreateWindow(title.c_str(), x, y, w, h,
                             SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) Fail("cannot open a window");
  // The minimum width stays at least 3 * 67 + 4 = 205 points, so the three dock buttons fit.
  // Smaller titles use their own width, and the height is capped at 120 plus the dock.
  SDL_SetWindowMinimumSize(window_, std::min(width, kDockButtons * kButtonWidth + 4),
                           std::min(height, 120) + kDockHeight);
  int top = 0, left = 0;
  // Border sizes are known only once the window exists. When the window was placed explicitly at
  // usable.y = 0 with a 30-point title bar, y − top = −30, so the window moves down to y = 30.
  if (x != SDL_WINDOWPOS_CENTERED &&
      SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) == 0 &&
      (y - top < usable.y || x - left < usable.x))
    SDL_SetWindowPosition(window_, std::max(x, usable.x + left), std::max(y, usable.y + top));
  // An accelerated renderer synced to the display is tried first, then a software renderer. Only
  // when both fail does the constructor throw.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) Fail("cannot draw into the window");
  // The texture has the title's size, not the window's, and is streaming so that Present can lock
  // sub-rectangles. RGB888 matches the 0x00RRGGBB rows that rowOf returns.
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (!texture_) Fail("cannot make the screen picture");
  // Starts as nearest, matching nearest_'s initial true, so Present switches the filter only when
  // UsesNearest disagrees.
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  // SDL starts with text input on; it is on only while a text field has the keyboard.
  SDL_StopTextInput();
}

// Resources are destroyed in the reverse of creation: textures before the renderer that owns them,
// and the renderer before its window.
SdlWindow::~SdlWindow() {
  for (SDL_Texture* t : dockLabels_)
    if (t) SDL_DestroyTexture(t);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

// The ratio comes from the widths alone. A 2560-pixel drawing in a 1280-point window gives 2.0,
// and a zero size on either side gives 1.
float SdlWindow::PixelRatio() const {
  int pw = 0, ph = 0, ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  SDL_GetWindowSize(window_, &ww, &wh);
  return ww > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
}

// Truncates toward zero; point 101 at ratio 1.5 becomes pixel 151.
Point SdlWindow::ToPixels(int32_t x, int32_t y) const {
  const float r = PixelRatio();
  return {static_cast<int32_t>(static_cast<float>(x) * r),
          static_cast<int32_t>(static_cast<float>(y) * r)};
}

// Full screen uses the whole output and may snap the picture to whole multiples. A window reserves
// the dock's height in drawing pixels at the top (22 points at ratio 2 is 44 pixels) and never
// snaps.
Rect SdlWindow::Target() const {
  int pw = 0, ph = 0;
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  if (fullScreen_)
    return FitPicture(width_, height_, {0, 0, pw, ph}, scaling_.wholeMultiplesInFullScreen);
  const int dock = static_cast<int>(static_cast<float>(kDockHeight) * PixelRatio());
  return FitPicture(width_, height_, {0, dock, pw, ph}, false);
}

void SdlWindow::DrawDock() {
  // The dock is laid out in window points; a high-DPI display draws it larger.
  const float ratio = PixelRatio();
  SDL_RenderSetScale(renderer_, ratio, ratio);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_SetRenderDrawColor(renderer_, 212, 208, 200, 255);
  SDL_Rect bar{0, 0, ww, kDockHeight};
  SDL_RenderFillRect(renderer_, &bar);
  for (int i = 0; i < kDockButtons; ++i) {
    // Button i spans x = 2 + 67i for 65 points, so button 2 covers 136 to 201. Poll's hit test
    // uses the same 2 + i * kButtonWidth.
    SDL_Rect b{2 + i * kButtonWidth, 2, kButtonWidth - 2, kButtonHeight};
    SDL_SetRenderDrawColor(renderer_, 236, 233, 216, 255);
    SDL_RenderFillRect(renderer_, &b);
    SDL_SetRenderDrawColor(renderer_, 128, 128, 128, 255);
    SDL_RenderDrawRect(renderer_, &b);
    int w = 0, h = 0;
    // A missing or unqueryable label leaves the button plain; otherwise the label is centred
    // inside the button.
    if (dockLabels_[i] && SDL_QueryTexture(dockLabels_[i], nullptr, nullptr, &w, &h) == 0) {
      const SDL_Rect at{b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, w, h};
      SDL_RenderCopy(renderer_, dockLabels_[i], nullptr, &at);
    }
  }
  // The scale is reset so the picture copy that follows is placed in drawing pixels.
  SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
}

void SdlWindow::SetDockLabels(const DockLabel& exit, const DockLabel& fullScreen,
                              const DockLabel& screenshot) {
  // The order fixes the indexes Poll acts on: 0 exits, 1 switches, 2 takes a screenshot.
  const DockLabel* labels[kDockButtons] = {&exit, &fullScreen, &screenshot};
  for (int i = 0; i < kDockButtons; ++i) {
    // Each slot's old texture is released first. A label that fails the checks, or a texture that
    // cannot be made, leaves the slot null, and so leaves the button plain.
    if (dockLabels_[i]) SDL_DestroyTexture(dockLabels_[i]);
    dockLabels_[i] = nullptr;
    const DockLabel& l = *labels[i];
    // The coverage must hold exactly width × height bytes, counted in size_t; a 60 × 12 label
    // needs 720.
    if (l.width <= 0 || l.height <= 0 ||
        l.coverage.size() != static_cast<size_t>(l.width) * static_cast<size_t>(l.height))
      continue;
    // Black ink whose opacity is the coverage, blended over the button.
    std::vector<uint32_t> argb(l.coverage.size());
    for (size_t p = 0; p < argb.size(); ++p)
      argb[p] = static_cast<uint32_t>(l.coverage[p]) << 24;
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STATIC, l.width, l.height);
    if (!t) continue;
    // Rows are packed, at 4 bytes per ARGB8888 pixel.
    SDL_UpdateTexture(t, nullptr, argb.data(), l.width * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    dockLabels_[i] = t;
  }
}

// Each dirty rectangle is uploaded first. The whole frame is then redrawn: clear, dock, picture,
// dock overlay in full screen, present.
void SdlWindow::Present(const std::function<const uint32_t*(int32_t)>& rowOf,
                        const std::vector<Rect>& dirty) {
  bool uploaded = false;
  for (const Rect& d : dirty) {
    // Rectangles are clipped to the title's screen; {−10, 0, 50, 20} on 640 × 480 becomes {0, 0,
    // 50, 20}.
    const Rect r = d.Intersect({0, 0, width_, height_});
    if (r.Empty()) continue;
    const SDL_Rect sr{r.left, r.top, r.Width(), r.Height()};
    void* out = nullptr;
    int pitch = 0;
    // A rectangle that cannot be locked is not uploaded in this frame.
    if (SDL_LockTexture(texture_, &sr, &out, &pitch) != 0) continue;
    for (int32_t y = r.top; y < r.bottom; ++y)
      std::memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(y - r.top) * pitch,
                  rowOf(y) + r.left, static_cast<size_t>(r.Width()) * 4);
    SDL_UnlockTexture(texture_);
    uploaded = true;
  }
  // presents_ counts frames that uploaded at least one rectangle, not every frame shown.
  if (uploaded) ++presents_;
  // Clearing to black is what paints the letterbox borders.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!fullScreen_) DrawDock();
  const Rect t = Target();
  // The filter is recomputed every frame because resizing changes the target. SDL's texture mode
  // is touched only when the choice changes.
  const bool nearest = UsesNearest(scaling_.filter, width_, height_, t);
  if (nearest != nearest_) {
    SDL_SetTextureScaleMode(texture_, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    nearest_ = nearest;
  }
  const SDL_Rect target{t.left, t.top, t.Width(), t.Height()};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  // In full screen the dock comes over the picture while the mouse is at the top.
  if (fullScreen_ && dockShown_) DrawDock();
  SDL_RenderPresent(renderer_);
}

bool SdlWindow::SetFullScreen(bool on) {
  if (on == fullScreen_) return true;
  // A chosen display mode means exclusive full screen in that mode; none means full screen at the
  // desktop's resolution.
  const Uint32 kind = mode_ ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (SDL_SetWindowFullscreen(window_, on ? kind : 0) != 0) {
    // After a failure the window is forced back to windowed at its scaled size, so the state
    // matches fullScreen_ = false.
    SDL_SetWindowFullscreen(window_, 0);
    WindowedSize();
    fullScreen_ = false;
    return false;
  }
  fullScreen_ = on;
  // Every switch hides the dock until the pointer reaches the top again.
  dockShown_ = false;
  // Leaving full screen resets the size to the title times scale_ plus the dock, discarding any
  // size the user dragged the window to.
  if (!on) WindowedSize();
  return true;
}

void SdlWindow::WindowedSize() {
  SDL_SetWindowSize(window_, width_ * scale_, height_ * scale_ + kDockHeight);
}

bool SdlWindow::UseDisplayMode(const DisplayMode& mode) {
  SDL_DisplayMode m{};
  // More than 16 bits asks for RGB888, and 16 or fewer asks for RGB565.
  m.format = mode.bits > 16 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
  m.w = mode.width;
  m.h = mode.height;
  m.refresh_rate = mode.refresh;
  if (SDL_SetWindowDisplayMode(window_, &m) != 0) return false;
  mode_ = mode;
  if (!fullScreen_) return true;
  // Leaving and entering again switches the display to the mode.
  fullScreen_ = false;
  SDL_SetWindowFullscreen(window_, 0);
  return SetFullScreen(true);
}

// The title pixel goes to the centre of its drawing pixels, then is divided by the ratio into
// window points. Nothing moves while the target is empty.
void SdlWindow::WarpPointer(int32_t x, int32_t y) {
  const Rect t = Target();
  if (t.Empty()) return;
  const Point px = TitleToWindow({x, y}, width_, height_, t);
  const float ratio = PixelRatio();
  SDL_WarpMouseInWindow(window_, static_cast<int>(static_cast<float>(px.x) / ratio),
                        static_cast<int>(static_cast<float>(px.y) / ratio));
}

Point SdlWindow::ToTitle(int32_t x, int32_t y) const {
  return WindowToTitle(ToPixels(x, y), width_, height_, Target());
}

void SdlWindow::SetTextInput(std::optional<Rect> caret) {
  if (!caret) {
    if (textInput_) SDL_StopTextInput();
    textInput_ = false;
    return;
  }
  // Title pixels to window points, through the same letterbox the picture is shown in.
  const Rect t = Target();
  const float ratio = PixelRatio();
  const auto points = [ratio](int64_t pixels) {
    return static_cast<int>(static_cast<float>(pixels) / ratio);
  };
  // Caret edges are scaled by target size over title size in 64 bits, then turned into points.
  // With a 640-wide title in a 1280-wide target at left 0 and ratio 1, caret left 100 becomes 200.
  // Width and height stay at least 1 point.
  SDL_Rect r{points(t.left + int64_t{caret->left} * t.Width() / width_),
             points(t.top + int64_t{caret->top} * t.Height() / height_),
             std::max(1, points(int64_t{caret->Width()} * t.Width() / width_)),
             std::max(1, points(int64_t{caret->Height()} * t.Height() / height_))};
  // SDL's text input is started or stopped only when the state changes; the caret rectangle is
  // sent on every call.
  if (!textInput_) SDL_StartTextInput();
  textInput_ = true;
  SDL_SetTextInputRect(&r);
}

std::vector<InputEvent> SdlWindow::Poll() {
  std::vector<InputEvent> out;
  SDL_Event e;
  // Drains every queued event; event types not listed below are dropped.
  while (SDL_PollEvent(&e)) {
    InputEvent ev;
    switch (e.type) {
      case SDL_QUIT:
        ev.kind = InputEvent::kClose;
        out.push_back(ev);
        break;
      case SDL_WINDOWEVENT:
        // Only focus changes become events. Resizes need none, because Target is recomputed
        // whenever it is used.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          ev.kind = InputEvent::kActivate;
          out.push_back(ev);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          ev.kind = InputEvent::kDeactivate;
          out.push_back(ev);
        }
        break;
      case SDL_MOUSEMOTION: {
        // The dock appears at the top row and hides only once the pointer is 22 points down.
        // Between those, it keeps its state.
        if (fullScreen_) {
          if (e.motion.y <= 0) dockShown_ = true;
          if (e.motion.y >= kDockHeight) dockShown_ = false;
        }
        // Motion over the dock is still reported to the title.
        const Point p = ToTitle(e.motion.x, e.motion.y);
        ev.kind = InputEvent::kMove;
        ev.x = p.x;
        ev.y = p.y;
        out.push_back(ev);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // The dock's buttons: exit, and switch between window and full screen.
        if ((!fullScreen_ || dockShown_) && e.button.y < kDockHeight &&
            e.button.button == SDL_BUTTON_LEFT) {
          // Division truncates toward zero, so x = 1 gives (1 − 2) / 67 = 0. The x >= 2 tests keep
          // that from counting as the exit button. Clicks at i of 3 or more do nothing.
          const int i = (e.button.x - 2) / kButtonWidth;
          if (!down && e.button.x >= 2 && i == 0) {
            ev.kind = InputEvent::kClose;
            out.push_back(ev);
          } else if (!down && e.button.x >= 2 && i == 1) {
            SetFullScreen(!fullScreen_);
          } else if (!down && e.button.x >= 2 && i == 2) {
            ev.kind = InputEvent::kScreenshot;
            out.push_back(ev);
          }
          break;
        }
        const Point p = ToTitle(e.button.x, e.button.y);
        ev.kind = down ? InputEvent::kButtonDown : InputEvent::kButtonUp;
        ev.x = p.x;
        ev.y = p.y;
        // Middle and all further buttons report as 3.
        ev.button = e.button.button == SDL_BUTTON_LEFT    ? 1
                    : e.button.button == SDL_BUTTON_RIGHT ? 2
                                                          : 3;
        out.push_back(ev);
        break;
      }
      case SDL_MOUSEWHEEL:
        ev.kind = InputEvent::kWheel;
        // Only the wheel's vertical direction counts, one step per event. Purely horizontal
        // scrolling gives 0 and is dropped.
        ev.wheel = e.wheel.y > 0 ? 1 : e.wheel.y < 0 ? -1 : 0;
        if (ev.wheel) out.push_back(ev);
        break;
      case SDL_TEXTINPUT:
        ev.kind = InputEvent::kText;
        ev.text = e.text.text;
        out.push_back(ev);
        break;
      case SDL_TEXTEDITING:
        ev.kind = InputEvent::kCompose;
        ev.text = e.edit.text;
        ev.caret = e.edit.start;
        out.push_back(ev);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // The player keeps its own repeat timing; text fields take the system's repeats.
        if (e.key.repeat && e.type == SDL_KEYUP) break;
        ev.repeat = e.key.repeat != 0;
        // Only the press of Alt+Enter is consumed; its release goes on to the title as a key up.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_RETURN &&
            (e.key.keysym.mod & KMOD_ALT)) {
          SetFullScreen(!fullScreen_);
          break;
        }
        // Hardened: the screenshot key belongs to the player; neither its press nor its release
        // reaches the title.
        if (e.key.keysym.sym == SDLK_F12) {
          // One screenshot per physical press; auto-repeats are ignored.
          if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            ev.kind = InputEvent::kScreenshot;
            out.push_back(ev);
          }
          break;
        }
        ev.kind = e.type == SDL_KEYDOWN ? InputEvent::kKeyDown : InputEvent::kKeyUp;
        ev.vk = VirtualKeyOf(e.key.keysym.sym);
        // Keys that VirtualKeyOf maps to 0 are dropped.
        if (ev.vk) out.push_back(ev);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace kova
