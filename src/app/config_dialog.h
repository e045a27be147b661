// The settings dialog "動作設定" that `kova play /config` shows instead of the player: the
// DirectSound box, the wave-out delay track bar, and this port's full-screen scaling and
// SoundFont path. The model takes mouse and key events and draws itself into a bitmap; a
// desktop window only shows the picture and passes events on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "app/settings.h"
#include "common/geometry.h"
#include "platform/sdl_window.h"
#include "text/coverage_text.h"

namespace kova {

class TDIBX;
class TFontPixelManager;

class ConfigDialog {
 public:
  static constexpr int32_t kWidth = 270, kHeight = 231;
  static constexpr int32_t kMinPosition = 1, kMaxPosition = 5;
  static constexpr uint32_t kFace = 0xD4D0C8;  // the window and button colour, 0x00RRGGBB

  // The controls, in the order Tab visits them.
  enum Control { kCheckSound, kTrack, kCheckScaling, kOk, kCancel, kControlCount };
  enum class Outcome { kOpen, kOk, kCancel };

  // The controls as the settings set them: the box from DirectSound, the track bar on the
  // delay's hundreds (kept within 1..5).
  explicit ConfigDialog(const GameSettings& s);

  bool DirectSound() const { return directSound_; }
  int32_t Position() const { return position_; }
  bool IntegerScaling() const { return integerScaling_; }
  const std::string& SoundFont() const { return soundFont_; }
  Control Focus() const { return focus_; }
  // The delay controls matter only for wave-out: enabled exactly while the box is clear.
  bool DelayEnabled() const { return !directSound_; }
  // "%dms" of position × 100.
  std::string DelayLabel() const;
  // The settings with the dialog's own keys as the controls show them.
  GameSettings Result(GameSettings base) const;
  // The keys OK writes: the sound pair and the scaling, never the SoundFont.
  static std::span<const SettingKey> OwnedKeys();

  // Where a control sits in the client area.
  static Rect Bounds(Control c);
  // The track bar's x for a position.
  static int32_t TickX(int32_t position);

  // A key or mouse event of the window; kOk or kCancel once the dialog is done.
  Outcome Handle(const InputEvent& e);

  // The client area, kWidth × kHeight, 32 bits. Captions use the player's glyphs; a face that
  // cannot be opened leaves them out.
  void Draw(TDIBX& out, TFontPixelManager& glyphs);

 private:
  Outcome Key(int32_t vk);
  Outcome MouseDown(int32_t x, int32_t y);
  Outcome MouseUp(int32_t x, int32_t y);
  void MoveFocus(int step);
  void SetPosition(int32_t p) { position_ = std::clamp(p, kMinPosition, kMaxPosition); }
  void TrackTo(int32_t x);
  Outcome Press(Control c);
  int32_t TextWidth(TFontPixelManager& glyphs, const std::string& utf8);
  const CoverageImage& Caption(TFontPixelManager& glyphs, const std::string& utf8);
  void DrawText(TDIBX& out, TFontPixelManager& glyphs, const std::string& utf8, int32_t x,
                int32_t y, bool enabled);
  void DrawCheck(TDIBX& out, TFontPixelManager& glyphs, Control c, const std::string& utf8,
                 bool checked, bool enabled);
  void DrawTrack(TDIBX& out);
  void DrawButton(TDIBX& out, TFontPixelManager& glyphs, Control c, const std::string& utf8);
  void DrawSoundFont(TDIBX& out, TFontPixelManager& glyphs);

  bool directSound_;
  int32_t position_;
  bool integerScaling_;
  std::string soundFont_;
  Control focus_ = kCheckSound;
  bool altHeld_ = false, shiftHeld_ = false;
  Control pressed_ = kControlCount;  // the control a mouse button went down on
  std::map<std::string, CoverageImage> captions_;
};

// Shows the dialog for that game.ini in a desktop window until OK, Cancel or the window's close
// button; OK writes the dialog's keys (a failed write is reported and the dialog stays). Exit
// code 0, or 1 with a message when no window can be opened.
int RunConfigDialog(const std::filesystem::path& settingsFile);

}  // namespace kova
