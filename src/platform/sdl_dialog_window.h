// A small fixed-size window for the player's own dialogs: it shows a picture the dialog drew and
// hands back mouse, key and close events in client pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdl_window.h"

namespace kova {

class SdlDialogWindow {
 public:
  // Opens a window of that client size, centred on the display; throws Error without a display.
  SdlDialogWindow(const std::string& utf8Title, int width, int height);
  ~SdlDialogWindow();
  SdlDialogWindow(const SdlDialogWindow&) = delete;
  SdlDialogWindow& operator=(const SdlDialogWindow&) = delete;

  // Shows a 0x00RRGGBB picture of the client size; `pitch` is in bytes.
  void Present(const uint8_t* pixels, int64_t pitch);
  // The events since the last call, waiting up to `waitMs` for the first. Key repeats are kept
  // (a held arrow keeps moving a track bar).
  std::vector<InputEvent> Poll(int waitMs);

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace kova
