/*
 * Runs a dialog window on SDL. The constructor starts video if needed and creates the window, a
 * software renderer and a streaming texture of the client size. Present uploads a drawn frame
 * through that texture, and Poll translates SDL events into the player's InputEvent. Each failure
 * in the constructor throws an Error carrying SDL's message.
 */
#include "platform/sdl_dialog_window.h"

#include <SDL.h>

#include "common/error.h"
#include "platform/keys.h"

namespace kova {

namespace {
[[noreturn]] void Fail(const char* what) {
  throw Error(std::string(what) + ": " + SDL_GetError());
}
}  // namespace

SdlDialogWindow::SdlDialogWindow(const std::string& utf8Title, int width, int height) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    Fail("cannot start the display");
  window_ = SDL_CreateWindow(utf8Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width, height, SDL_WINDOW_SHOWN);
  if (!window_) Fail("cannot open a window");
  // A software renderer and an RGB888 texture match the 0x00RRGGBB pixels that Present receives.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) Fail("cannot draw into the window");
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (!texture_) Fail("cannot make the dialog picture");
}

SdlDialogWindow::~SdlDialogWindow() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void SdlDialogWindow::Present(const uint8_t* pixels, int64_t pitch) {
  // The whole texture is replaced on each call and stretched over the window.
  SDL_UpdateTexture(texture_, nullptr, pixels, static_cast<int>(pitch));
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

std::vector<InputEvent> SdlDialogWindow::Poll(int waitMs) {
  std::vector<InputEvent> out;
  SDL_Event e;
  // Only the first event waits up to waitMs; any others already queued are drained without
  // waiting.
  for (bool got = SDL_WaitEventTimeout(&e, waitMs) != 0; got; got = SDL_PollEvent(&e) != 0) {
    InputEvent ev;
    switch (e.type) {
      case SDL_QUIT:
        ev.kind = InputEvent::kClose;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          ev.kind = InputEvent::kClose;
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          ev.kind = InputEvent::kDeactivate;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          ev.kind = InputEvent::kActivate;  // asks for a redraw
        } else {
          // Other window events produce nothing; continue skips the push below.
          continue;
        }
        break;
      case SDL_MOUSEMOTION:
        ev.kind = InputEvent::kMove;
        ev.x = e.motion.x;
        ev.y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::kButtonDown : InputEvent::kButtonUp;
        ev.x = e.button.x;
        ev.y = e.button.y;
        // Example: left is 1, right is 2, and middle or any extra button is 3.
        ev.button = e.button.button == SDL_BUTTON_LEFT    ? 1
                    : e.button.button == SDL_BUTTON_RIGHT ? 2
                                                          : 3;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        ev.kind = e.type == SDL_KEYDOWN ? InputEvent::kKeyDown : InputEvent::kKeyUp;
        ev.vk = VirtualKeyOf(e.key.keysym.sym);
        // Keys with no virtual-key code are dropped; repeats are not filtered, so a held key gives
        // several downs.
        if (!ev.vk) continue;
        break;
      default:
        continue;
    }
    out.push_back(ev);
  }
  return out;
}

}  // namespace kova
