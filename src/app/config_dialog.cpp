/*
 * A settings dialog that paints itself pixel by pixel into a 32-bit picture and turns input events
 * into three settings: the DirectSound flag, the delay time in steps of 100 ms, and integer
 * scaling, while the SoundFont path is only shown. RunConfigDialog loads the settings, builds a
 * ConfigDialog, then loops: it draws and presents when something happened, polls a batch of events
 * and hands each to Handle. Handle routes keys to Key and mouse events to MouseDown, MouseUp and
 * TrackTo, which share focus_, pressed_, altHeld_ and shiftHeld_; Press applies toggles or yields
 * OK or Cancel. On OK, Result merges the choices into the loaded settings and only OwnedKeys are
 * saved. Rendered captions are cached per distinct string.
 */
#include "app/config_dialog.h"

#include <cstdio>
#include <memory>

#include "common/cp932.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "platform/sdl_dialog_window.h"
#include "platform/sdl_prompt.h"
#include "text/font_pixels.h"

namespace kova {

namespace {

// Virtual-key codes the dialog answers.
constexpr int32_t kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkAlt = 0x12, kVkEscape = 0x1B,
                  kVkSpace = 0x20, kVkPageUp = 0x21, kVkPageDown = 0x22, kVkEnd = 0x23,
                  kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
// Compared with the key code while Alt is held; capital letters equal the letter keys' codes.
constexpr int32_t kAccelSound = 'S', kAccelDelay = 'D', kAccelScaling = 'I';

constexpr uint32_t kWhite = 0xFFFFFF, kShadow = 0x808080, kDark = 0x404040, kBlack = 0x000000;
// Used both as the caption render height and for centring text and placing the accelerator
// underline just below it.
constexpr int32_t kTextHeight = 12;

// The Part's controls keep their places; this port's options sit in a second frame below, and
// the buttons moved down under it.
constexpr Rect kBevelSound{8, 8, 261, 121};
constexpr Rect kBevelPort{8, 129, 261, 184};
constexpr Point kLabelBuff{28, 56};
constexpr Rect kLabelBuffInfo{173, 56, 241, 68};
constexpr Point kLabelSoundFont{28, 162};
// The rightmost x the shown SoundFont path may reach before its front is cut.
constexpr int32_t kPathRight = 249;
constexpr int32_t kBoxSize = 13;
// The track bar's channel leaves room for half the thumb at either end.
constexpr int32_t kTrackFirstTick = 41, kTrackLastTick = 236;

constexpr const char* kCaptionSound = "DirectSoundを使用する(&S)";
constexpr const char* kCaptionDelay = "サウンドの遅延時間(&D)：";
constexpr const char* kCaptionScaling = "フルスクリーンを整数倍で拡大する(&I)";
constexpr const char* kCaptionSoundFont = "SoundFont：";
constexpr const char* kNoSoundFont = "(なし)";

// The settings this dialog writes back; the SoundFont path is not among them, so the shown path is
// never saved.
const SettingKey kOwned[] = {SettingKey::kDirectSound, SettingKey::kDelayTime,
                             SettingKey::kIntegerScaling};

// Skips pixels outside the picture, so shapes may run past its edges.
void SetPixelSafe(TDIBX& out, int32_t x, int32_t y, uint32_t c) {
  if (out.Bounds().Contains(x, y)) out.SetPixel(x, y, c);
}

// Draws the half-open range [x0, x1); VLine does the same for y.
void HLine(TDIBX& out, int32_t x0, int32_t x1, int32_t y, uint32_t c) {
  for (int32_t x = x0; x < x1; ++x)
    SetPixelSafe(out, x, y, c);
}

void VLine(TDIBX& out, int32_t x, int32_t y0, int32_t y1, uint32_t c) {
  for (int32_t y = y0; y < y1; ++y)
    SetPixelSafe(out, x, y, c);
}

// A one-pixel edge: `topLeft` along the top and left, `bottomRight` along the others.
void Edge(TDIBX& out, const Rect& r, uint32_t topLeft, uint32_t bottomRight) {
  // The top and left lines stop one pixel short, so the bottom-right colour owns both far corners;
  // for {8, 8, 261, 121} the top runs x 8..259 and the bottom x 8..260.
  HLine(out, r.left, r.right - 1, r.top, topLeft);
  VLine(out, r.left, r.top, r.bottom - 1, topLeft);
  HLine(out, r.left, r.right, r.bottom - 1, bottomRight);
  VLine(out, r.right - 1, r.top, r.bottom, bottomRight);
}

Rect Inset(const Rect& r, int32_t d) {
  return {r.left + d, r.top + d, r.right - d, r.bottom - d};
}

// Every other pixel, as the desktop marks the focused control.
void FocusFrame(TDIBX& out, const Rect& r) {
  for (int32_t x = r.left; x < r.right; x += 2) {
    SetPixelSafe(out, x, r.top, kBlack);
    SetPixelSafe(out, x, r.bottom - 1, kBlack);
  }
  for (int32_t y = r.top; y < r.bottom; y += 2) {
    SetPixelSafe(out, r.left, y, kBlack);
    SetPixelSafe(out, r.right - 1, y, kBlack);
  }
}

// Blends the low three bytes, rounding to nearest; the top byte becomes zero. With under 0, ink
// 255 and alpha 128: (0 + 32640 + 127) / 255 = 128.
uint32_t Blend(uint32_t under, uint32_t ink, uint32_t alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (under >> shift) & 0xFF, b = (ink >> shift) & 0xFF;
    out |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  }
  return out;
}

// The caption without its '&' marker, and the marked character's byte range in it.
struct Accelerated {
  std::string text;
  size_t markBegin = std::string::npos, markEnd = std::string::npos;
};

Accelerated SplitAccelerator(const std::string& utf8) {
  Accelerated a;
  // Only the first '&' counts; an '&' at the very end leaves the text whole and unmarked.
  const size_t amp = utf8.find('&');
  if (amp == std::string::npos || amp + 1 >= utf8.size()) {
    a.text = utf8;
    return a;
  }
  // "DirectSoundを使用する(&S)" becomes "DirectSoundを使用する(S)" with the mark covering that 'S'.
  a.text = utf8.substr(0, amp) + utf8.substr(amp + 1);
  a.markBegin = amp;
  a.markEnd = amp + 1;  // the markers here are all ASCII letters
  return a;
}

// The start of the last `keep` characters of a UTF-8 string.
size_t Utf8Tail(const std::string& s, size_t keep) {
  size_t at = s.size();
  while (keep > 0 && at > 0) {
    --at;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte; for "aé" (61 C3 A9) and keep
    // 1 the result is 1. If keep exceeds the character count the result is 0.
    while (at > 0 && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80)
      --at;
    --keep;
  }
  return at;
}

}  // namespace

// The delay is held as a step index: 350 ms becomes 3 by truncation and is written back as 300 ms.
ConfigDialog::ConfigDialog(const GameSettings& s)
    : directSound_(s.useDirectSound),
      position_(std::clamp(s.delayTime / 100, kMinPosition, kMaxPosition)),
      integerScaling_(s.integerScaling),
      soundFont_(s.soundFont) {}

std::string ConfigDialog::DelayLabel() const {
  return std::to_string(position_ * 100) + "ms";
}

// Starts from base so every setting this dialog does not own keeps its loaded value.
GameSettings ConfigDialog::Result(GameSettings base) const {
  base.useDirectSound = directSound_;
  base.delayTime = position_ * 100;
  base.integerScaling = integerScaling_;
  return base;
}

std::span<const SettingKey> ConfigDialog::OwnedKeys() {
  return kOwned;
}

// Both hit-testing and drawing use these fixed rectangles, and none of them overlap.
Rect ConfigDialog::Bounds(Control c) {
  switch (c) {
    case kCheckSound:
      return {28, 24, 245, 41};
    case kTrack:
      return {28, 72, 249, 97};
    case kCheckScaling:
      return {28, 137, 245, 154};
    case kOk:
      return {100, 192, 175, 217};
    case kCancel:
      return {180, 192, 255, 217};
    case kControlCount:
      break;
  }
  return {};
}

int32_t ConfigDialog::TickX(int32_t position) {
  return kTrackFirstTick + (position - kMinPosition) * (kTrackLastTick - kTrackFirstTick) /
                               (kMaxPosition - kMinPosition);
}

// Only button 1 acts; a move changes the position only while the track is held down, and closing
// the window counts as Cancel.
ConfigDialog::Outcome ConfigDialog::Handle(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::kKeyDown:
      return Key(e.vk);
    case InputEvent::kKeyUp:
      if (e.vk == kVkAlt) altHeld_ = false;
      if (e.vk == kVkShift) shiftHeld_ = false;
      return Outcome::kOpen;
    case InputEvent::kButtonDown:
      return e.button == 1 ? MouseDown(e.x, e.y) : Outcome::kOpen;
    case InputEvent::kButtonUp:
      return e.button == 1 ? MouseUp(e.x, e.y) : Outcome::kOpen;
    case InputEvent::kMove:
      if (pressed_ == kTrack) TrackTo(e.x);
      return Outcome::kOpen;
    case InputEvent::kDeactivate:
      // Forgets Alt and Shift, so a key released while another window is active cannot leave them
      // held here.
      altHeld_ = shiftHeld_ = false;
      return Outcome::kOpen;
    case InputEvent::kClose:
      return Outcome::kCancel;
    default:
      return Outcome::kOpen;
  }
}

ConfigDialog::Outcome ConfigDialog::Key(int32_t vk) {
  if (vk == kVkAlt) altHeld_ = true;
  if (vk == kVkShift) shiftHeld_ = true;
  // While Alt is held every key is read as an accelerator and others, Tab included, are ignored;
  // Alt+D only focuses the track, and only when it is enabled.
  if (altHeld_) {
    if (vk == kAccelSound) return Press(kCheckSound);
    if (vk == kAccelScaling) return Press(kCheckScaling);
    if (vk == kAccelDelay && DelayEnabled()) focus_ = kTrack;
    return Outcome::kOpen;
  }
  if (focus_ == kTrack) {
    const int32_t step = vk == kVkLeft || vk == kVkUp      ? -1
                         : vk == kVkRight || vk == kVkDown ? 1
                                                           : 0;
    if (step != 0 || vk == kVkPageUp || vk == kVkPageDown || vk == kVkHome || vk == kVkEnd) {
      if (vk == kVkHome) SetPosition(kMinPosition);
      if (vk == kVkEnd) SetPosition(kMaxPosition);
      if (vk == kVkPageUp) SetPosition(position_ - 1);  // the page size is one step
      if (vk == kVkPageDown) SetPosition(position_ + 1);
      // Runs after Home, End and the page keys too; their step is 0, so this adds no further move.
      SetPosition(position_ + step);
      return Outcome::kOpen;
    }
  }
  // Arrow keys reach here only when the track is not focused, and then move the focus.
  switch (vk) {
    case kVkTab:
      MoveFocus(shiftHeld_ ? -1 : 1);
      return Outcome::kOpen;
    case kVkLeft:
    case kVkUp:
      MoveFocus(-1);
      return Outcome::kOpen;
    case kVkRight:
    case kVkDown:
      MoveFocus(1);
      return Outcome::kOpen;
    case kVkSpace:
      return focus_ == kTrack ? Outcome::kOpen : Press(focus_);
    case kVkReturn:
      // OK is the default button; only a focused Cancel takes Return for itself.
      return Press(focus_ == kCancel ? kCancel : kOk);
    case kVkEscape:
      return Press(kCancel);
    default:
      return Outcome::kOpen;
  }
}

void ConfigDialog::MoveFocus(int step) {
  int f = focus_;
  do {
    // Wraps both ways through the controls in enum order, from 0 with step -1 to kControlCount -
    // 1, passing over the track while the delay is disabled.
    f = (f + step + kControlCount) % kControlCount;
  } while (f == kTrack && !DelayEnabled());
  focus_ = static_cast<Control>(f);
}

ConfigDialog::Outcome ConfigDialog::Press(Control c) {
  // Focus follows the pressed control, so mouse and accelerator presses move focus as well.
  focus_ = c;
  switch (c) {
    case kCheckSound:
      directSound_ = !directSound_;
      return Outcome::kOpen;
    case kCheckScaling:
      integerScaling_ = !integerScaling_;
      return Outcome::kOpen;
    case kOk:
      return Outcome::kOk;
    case kCancel:
      return Outcome::kCancel;
    default:
      return Outcome::kOpen;
  }
}

void ConfigDialog::TrackTo(int32_t x) {
  const int32_t span = kTrackLastTick - kTrackFirstTick, steps = kMaxPosition - kMinPosition;
  // The nearest tick.
  SetPosition(kMinPosition + ((x - kTrackFirstTick) * steps * 2 + span) / (span * 2));
}

ConfigDialog::Outcome ConfigDialog::MouseDown(int32_t x, int32_t y) {
  // Reset first, so a press outside every control leaves nothing pressed; the track takes the
  // position at once.
  pressed_ = kControlCount;
  for (int i = 0; i < kControlCount; ++i) {
    const auto c = static_cast<Control>(i);
    if (!Bounds(c).Contains(x, y) || (c == kTrack && !DelayEnabled())) continue;
    pressed_ = c;
    focus_ = c;
    if (c == kTrack) TrackTo(x);
  }
  return Outcome::kOpen;
}

ConfigDialog::Outcome ConfigDialog::MouseUp(int32_t x, int32_t y) {
  const Control c = pressed_;
  // Cleared before the checks; releasing the track does nothing more because dragging already set
  // the position.
  pressed_ = kControlCount;
  // A press counts where the button went down and came up on the same control.
  if (c == kControlCount || c == kTrack || !Bounds(c).Contains(x, y)) return Outcome::kOpen;
  return Press(c);
}

const CoverageImage& ConfigDialog::Caption(TFontPixelManager& glyphs, const std::string& utf8) {
  auto it = captions_.find(utf8);
  if (it != captions_.end()) return it->second;
  CoverageImage image;
  try {
    const std::string font = cp932::FromUtf8("ＭＳ Ｐゴシック").value_or(std::string());
    // Text the code page cannot spell (a path) is shown with '?' for what it lacks.
    std::string text;
    // Converts one UTF-8 sequence at a time, so a single character the code page lacks becomes "?"
    // instead of failing the whole caption.
    for (size_t i = 0; i < utf8.size();) {
      size_t n = 1;
      while (i + n < utf8.size() && (static_cast<uint8_t>(utf8[i + n]) & 0xC0) == 0x80)
        ++n;
      text += cp932::FromUtf8(utf8.substr(i, n)).value_or("?");
      i += n;
    }
    image = RenderCoverageLine(glyphs, text, font, kTextHeight);
  } catch (const Error& e) {
    std::fprintf(stderr, "kova: settings dialog captions: %s\n", e.what());
  }
  // A caption that failed to render is stored as an empty image, so the error is printed once and
  // later draws paint nothing.
  return captions_.emplace(utf8, std::move(image)).first->second;
}

int32_t ConfigDialog::TextWidth(TFontPixelManager& glyphs, const std::string& utf8) {
  return Caption(glyphs, SplitAccelerator(utf8).text).width;
}

void ConfigDialog::DrawText(TDIBX& out, TFontPixelManager& glyphs, const std::string& utf8,
                            int32_t x, int32_t y, bool enabled) {
  const Accelerated a = SplitAccelerator(utf8);
  const CoverageImage& image = Caption(glyphs, a.text);
  const auto paint = [&](int32_t dx, uint32_t ink) {
    for (int32_t py = 0; py < image.height; ++py)
      for (int32_t px = 0; px < image.width; ++px) {
        const uint8_t alpha = image.coverage[static_cast<size_t>(py) * image.width + px];
        // dx offsets both x and y, giving the one-pixel diagonal copy for engraved text.
        const int32_t tx = x + px + dx, ty = y + py + dx;
        if (alpha && out.Bounds().Contains(tx, ty))
          out.SetPixel(tx, ty, Blend(out.GetPixel(tx, ty), ink, alpha));
      }
  };
  // Disabled text is engraved: a light copy one pixel down and right under grey ink.
  if (!enabled) paint(1, kWhite);
  paint(0, enabled ? kBlack : kShadow);
  if (a.markBegin == std::string::npos) return;
  // The underline spans the prefix widths before and through the mark, drawn on the row just below
  // the text.
  const int32_t from = Caption(glyphs, a.text.substr(0, a.markBegin)).width;
  const int32_t to = Caption(glyphs, a.text.substr(0, a.markEnd)).width;
  HLine(out, x + from, x + to, y + kTextHeight, enabled ? kBlack : kShadow);
}

void ConfigDialog::DrawCheck(TDIBX& out, TFontPixelManager& glyphs, Control c,
                             const std::string& utf8, bool checked, bool enabled) {
  const Rect r = Bounds(c);
  // Centres the 13-pixel box in the 17-pixel row: (17 - 13) / 2 = 2.
  const int32_t top = r.top + (r.Height() - kBoxSize) / 2;
  const Rect box{r.left, top, r.left + kBoxSize, top + kBoxSize};
  const bool down = pressed_ == c;
  out.FillRect(Inset(box, 2), enabled && !down ? kWhite : kFace);
  Edge(out, box, kShadow, kWhite);
  Edge(out, Inset(box, 1), kDark, kFace);
  if (checked) {
    // A tick: down three rows from the left, then up four to the right.
    const uint32_t ink = enabled ? kBlack : kShadow;
    for (int32_t i = 0; i < 7; ++i) {
      const int32_t x = box.left + 3 + i;
      // Columns i = 0..6 start at rows 5, 6, 7, 6, 5, 4, 3 below the box top, each three pixels
      // tall.
      const int32_t y = box.top + (i < 3 ? 5 + i : 9 - i);
      VLine(out, x, y, y + 3, ink);
    }
  }
  const int32_t textX = box.right + 4, textY = r.top + (r.Height() - kTextHeight) / 2;
  DrawText(out, glyphs, utf8, textX, textY, enabled);
  if (focus_ == c)
    FocusFrame(
        out, {textX - 2, textY - 2, textX + TextWidth(glyphs, utf8) + 2, textY + kTextHeight + 2});
}

void ConfigDialog::DrawTrack(TDIBX& out) {
  const Rect r = Bounds(kTrack);
  const bool enabled = DelayEnabled();
  // The channel reaches five pixels past the end ticks, so the thumb at either end stays over it.
  const Rect channel{kTrackFirstTick - 5, r.top + 8, kTrackLastTick + 5, r.top + 12};
  Edge(out, channel, kShadow, kWhite);
  Edge(out, Inset(channel, 1), kDark, kFace);
  for (int32_t p = kMinPosition; p <= kMaxPosition; ++p)
    VLine(out, TickX(p), r.bottom - 4, r.bottom - 1, enabled ? kBlack : kShadow);
  const int32_t cx = TickX(position_);
  // Eleven pixels wide, centred on the tick, 18 tall.
  const Rect thumb{cx - 5, r.top + 2, cx + 6, r.top + 20};
  out.FillRect(thumb, kFace);
  // A disabled thumb is hatched, as the desktop draws it.
  if (!enabled)
    for (int32_t y = thumb.top + 1; y < thumb.bottom - 1; ++y)
      for (int32_t x = thumb.left + 1 + (y & 1); x < thumb.right - 1; x += 2)
        out.SetPixel(x, y, kWhite);
  Edge(out, thumb, kWhite, kDark);
  Edge(out, Inset(thumb, 1), kFace, kShadow);
  if (focus_ == kTrack) FocusFrame(out, r);
}

void ConfigDialog::DrawButton(TDIBX& out, TFontPixelManager& glyphs, Control c,
                              const std::string& utf8) {
  Rect r = Bounds(c);
  out.FillRect(r, kFace);
  // The default button (OK, or the focused one) has a black frame around its edges.
  const bool isDefault = focus_ == c || (c == kOk && focus_ != kCancel);
  if (isDefault) {
    Edge(out, r, kBlack, kBlack);
    r = Inset(r, 1);
  }
  if (pressed_ == c) {
    Edge(out, r, kShadow, kShadow);
  } else {
    Edge(out, r, kWhite, kDark);
    Edge(out, Inset(r, 1), kFace, kShadow);
  }
  const int32_t w = TextWidth(glyphs, utf8);
  const int32_t shift = pressed_ == c ? 1 : 0;
  DrawText(out, glyphs, utf8, r.left + (r.Width() - w) / 2 + shift,
           r.top + (r.Height() - kTextHeight) / 2 + shift, true);
  if (focus_ == c) FocusFrame(out, Inset(r, 3));
}

void ConfigDialog::DrawSoundFont(TDIBX& out, TFontPixelManager& glyphs) {
  DrawText(out, glyphs, kCaptionSoundFont, kLabelSoundFont.x, kLabelSoundFont.y, true);
  const int32_t x = kLabelSoundFont.x + TextWidth(glyphs, kCaptionSoundFont) + 2;
  std::string shown = soundFont_.empty() ? std::string(kNoSoundFont) : soundFont_;
  // A long path keeps its end (the file's name), cut at the front.
  for (size_t keep = shown.size(); keep > 0 && x + TextWidth(glyphs, shown) > kPathRight;) {
    --keep;
    shown = "..." + soundFont_.substr(Utf8Tail(soundFont_, keep));
  }
  DrawText(out, glyphs, shown, x, kLabelSoundFont.y, true);
}

void ConfigDialog::Draw(TDIBX& out, TFontPixelManager& glyphs) {
  // Resizes any picture passed in to the dialog's size in 32 bits.
  if (out.Width() != kWidth || out.Height() != kHeight || out.BitCount() != 32)
    out.SetSize(kWidth, kHeight, 32);
  out.Fill(kFace);
  for (const Rect& bevel : {kBevelSound, kBevelPort})
    Edge(out, bevel, kShadow, kWhite);
  DrawCheck(out, glyphs, kCheckSound, kCaptionSound, directSound_, true);
  DrawText(out, glyphs, kCaptionDelay, kLabelBuff.x, kLabelBuff.y, DelayEnabled());
  const std::string delay = DelayLabel();
  // Right-aligned on kLabelBuffInfo.right, so "300ms" and "1000ms" end at the same x.
  DrawText(out, glyphs, delay, kLabelBuffInfo.right - TextWidth(glyphs, delay), kLabelBuffInfo.top,
           DelayEnabled());
  DrawTrack(out);
  DrawCheck(out, glyphs, kCheckScaling, kCaptionScaling, integerScaling_, true);
  DrawSoundFont(out, glyphs);
  DrawButton(out, glyphs, kOk, "OK");
  DrawButton(out, glyphs, kCancel, "キャンセル");
}

int RunConfigDialog(const std::filesystem::path& settingsFile) {
  const GameSettings loaded = LoadGameSettings(settingsFile);
  ConfigDialog dialog(loaded);
  std::unique_ptr<SdlDialogWindow> window;
  try {
    window =
        std::make_unique<SdlDialogWindow>("動作設定", ConfigDialog::kWidth, ConfigDialog::kHeight);
  } catch (const Error& e) {
    std::fprintf(stderr, "kova play /config: %s\n", e.what());
    // The only non-zero exit; Cancel and a successful save both return 0.
    return 1;
  }
  TFontPixelManager glyphs;
  TDIBX picture(ConfigDialog::kWidth, ConfigDialog::kHeight, 32);
  SdlPrompt prompt;
  for (bool redraw = true;;) {
    if (redraw) {
      dialog.Draw(picture, glyphs);
      window->Present(picture.Row(0), picture.Pitch());
    }
    redraw = false;
    for (const InputEvent& e : window->Poll(100)) {
      // Any event, even one Handle ignores, causes a redraw; an empty batch leaves the picture
      // unchanged.
      redraw = true;
      const ConfigDialog::Outcome outcome = dialog.Handle(e);
      if (outcome == ConfigDialog::Outcome::kCancel) return 0;
      if (outcome != ConfigDialog::Outcome::kOk) continue;
      try {
        // Only the owned keys are written, from the loaded settings with the dialog's three values
        // merged in.
        SaveGameSettings(settingsFile, dialog.Result(loaded), ConfigDialog::OwnedKeys());
        return 0;
      } catch (const Error& e) {
        // Hardened: a failed save is reported and the dialog stays open, because closing as if
        // saved would lose the user's choice without a word.
        std::fprintf(stderr, "kova play /config: %s\n", e.what());
        // After the warning the loop goes on with the remaining events, and the dialog stays open.
        prompt.Ask(
            cp932::FromUtf8(std::string("設定を保存できません: ") + e.what()).value_or(e.what()),
            cp932::FromUtf8("動作設定").value_or(""), PromptIcon::kWarning, PromptButtons::kOk);
      }
    }
  }
}

}  // namespace kova
