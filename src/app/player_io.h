// What a player run reads and writes besides the title: scripted input, the variables as
// JSON, screenshots, dates given on the command line, and the cursor slot with its log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/cp932.h"
#include "expr/params.h"
#include "gfx/cursor.h"
#include "gfx/dibx.h"
#include "gfx/surface.h"
#include "platform/display_modes.h"
#include "platform/sdl_cursor.h"
#include "scene/cursor_host.h"
#include "vfs/file_manager.h"

namespace kova {

class TDIBX;

// One line of scripted input, applied before the input phase of its frame.
struct ScriptedInput {
  int64_t frame = 0;
  // move ldown lup rdown rup wheel keydown keyup text compose deactivate activate pad
  std::string event;
  int32_t a = 0, b = 0;  // compose: a is the caret; pad: the button or axis and its value
  std::string text;      // text, compose: UTF-8; pad: plug, unplug, button or axis
};
// Parses the scripted input text; errors name the line.
std::vector<ScriptedInput> ParseScriptedInput(const std::string& text);

// Every variable but the system ones, as a JSON object (names and strings in UTF-8).
std::string VariablesJson(const TParamCollection& vars);

// YYYY-MM-DDTHH:MM:SS as a day count; nothing when it is not a valid date and time.
std::optional<long double> ParseDate(const std::string& text);

// Display modes written WxHxBITS@HZ, separated by commas ("640x480x32@60,800x600x16@0");
// nothing when any of them is malformed or has a size, depth or rate out of range.
std::optional<std::vector<DisplayMode>> ParseDisplayModes(const std::string& text);

// A screen picture as a 24-bit surface, and as a PNG, pixel for pixel.
TDIBSurface ScreenSurface(const TCustomDIBX& screen);
Bytes ScreenPng(const TDIBX& screen);

// The scene's cursor slot. Files come from the title and are decoded even without a window, so
// that headless runs see the same failures.
class PlayerCursors : public CursorHost {
 public:
  PlayerCursors(TVrFileManager& files, TParamCollection& vars, std::FILE* log, const int64_t& frame)
      : files_(files), vars_(vars), log_(log), frame_(frame) {}
  void SetDisplay(SdlCursor* display) { display_ = display; }

  bool LoadCursor(const std::string& file) override {
    bool ok = false;
    try {
      if (std::optional<Bytes> data = files_.ReadFile(file)) {
        const CursorImage c = ReadCursor(*data, cp932::ToUtf8(file));
        ok = !display_ || display_->Load(c.width, c.height, c.hotX, c.hotY, c.rgba.data());
      }
    } catch (const Error&) {
      // A cursor that cannot be read is not reported; the slot keeps what it held.
    }
    if (ok)
      slot_ = file;
    else
      Log("failed " + cp932::ToUtf8(file));
    return ok;
  }

  void ShowCustom(bool custom) override {
    custom_ = custom;
    if (display_) display_->Show(custom);
    const std::string now = custom_ && !slot_.empty() ? "custom " + cp932::ToUtf8(slot_) : "arrow";
    if (now != shown_) {
      shown_ = now;
      Log(now);
    }
  }

  std::string DefaultCursor() override { return vars_.cursor; }

 private:
  void Log(const std::string& line) {
    if (log_) std::fprintf(log_, "%lld %s\n", static_cast<long long>(frame_), line.c_str());
  }

  TVrFileManager& files_;
  TParamCollection& vars_;
  std::FILE* log_;
  const int64_t& frame_;
  SdlCursor* display_ = nullptr;
  std::string slot_;
  bool custom_ = false;
  std::string shown_ = "arrow";  // what the log last said; the system arrow at start
};

}  // namespace kova
