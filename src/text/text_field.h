// Text fields: a one-line edit and a multi-line memo the player types into. There is no native
// toolkit, so the scene draws them itself: background, glyphs of the rasteriser, a blinking
// caret, the input method's pre-edit text underlined at the caret, and the memo's scroll bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/dibx.h"
#include "scene/object.h"

namespace kova {

class TKovaTextField : public TKovaControl {
 public:
  // Hardened: the text never grows beyond this many bytes, typed, pasted or set.
  static constexpr size_t kMaxTextBytes = 64 * 1024;

  explicit TKovaTextField(TKovaBaseList* owner);
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void FocusGained() override;
  void TakeTyping(const FieldInput& in) override;
  std::optional<Rect> TextInputCaret() const override;

  const std::string& Text() const { return text_; }
  // Byte offset of the caret in the text, always at a character's start.
  size_t Caret() const { return caret_; }
  const std::string& Preedit() const { return preedit_; }
  bool Enabled() const { return !paused_; }
  // Visible, under a visible parent and on the active screen of its scene: only then does it
  // take typing.
  bool IsShowing();
  bool Multiline() const { return multiline_; }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  bool multiline_ = false;
  uint8_t alignment_ = 0;  // memo: 0 left, 1 right, 2 centre

 private:
  struct Line {
    size_t start, end;  // bytes of the text shown (with the pre-edit) on this visual line
  };
  void SetText(std::string text);
  void Insert(const std::string& cp932);
  void Key(int vk);
  void MoveCaret(size_t to);
  // The shown text: the text with the pre-edit at the caret.
  std::string Shown() const;
  size_t ShownCaret() const;
  void Layout();
  // The advance of a character in the field's font, measured once per font.
  int32_t Advance(uint16_t code);
  int32_t MeasureAdvance(uint16_t code);
  int32_t LineHeight() const;
  int32_t EmHeight() const;
  int32_t TextWidth(const std::string& s, size_t from, size_t to);
  size_t LineOf(size_t shownByte) const;
  Rect InnerRect() const;
  struct Size {
    int32_t w, h;
  };
  Size AtlasSize() const;
  void KeepCaretVisible();
  void RenderMask();

  std::string text_;
  std::string fontName_;
  int32_t fontHeight_ = 16;
  uint8_t fontStyle_ = 0;
  int32_t fontColor_ = 0;
  bool readOnly_ = false, paused_ = false;
  std::string onNotify_;

  size_t caret_ = 0;
  std::string preedit_;
  int32_t preeditCaret_ = 0;  // characters into the pre-edit
  std::vector<Line> lines_;
  int32_t scrollX_ = 0;
  size_t topLine_ = 0;
  int64_t blinkMs_ = 0;
  bool shown_ = false;
  bool dirty_ = true;
  TDIBX colour_, mask_;  // the visible glyphs at the field's size
  std::unordered_map<uint16_t, int32_t> advances_;
};

class TKovaEdit : public TKovaTextField {
 public:
  using TKovaTextField::TKovaTextField;
  int GetCompoType() const override { return LT_EDIT; }
};

class TKovaMemo : public TKovaTextField {
 public:
  explicit TKovaMemo(TKovaBaseList* owner) : TKovaTextField(owner) { multiline_ = true; }
  int GetCompoType() const override { return LT_MEMO; }
};

// UTF-8 text as CP932, leaving out the characters CP932 cannot hold.
std::string Cp932Dropping(std::string_view utf8);

}  // namespace kova
