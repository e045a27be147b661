#include "text/text_field.h"

#include <algorithm>
#include <cstdlib>

#include "common/cp932.h"
#include "common/saturate.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/nxword.h"
#include "text/text_lines.h"

namespace kova {
namespace {

constexpr int kKeyBack = 0x08, kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeyEnd = 0x23,
              kKeyHome = 0x24, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28,
              kKeyDelete = 0x2E;
// Inner margin, the memo's scroll bar width and the caret's half period.
constexpr int32_t kMargin = 2, kScrollBarWidth = 6, kBlinkMs = 530;
constexpr uint32_t kDisabledText = 0x808080, kCaretColour = 0x000000, kScrollTrack = 0xD8D8D8,
                   kScrollThumb = 0x909090;
const std::string kLineBreak = "\r\n";

// Bytes of the character at i (1 or 2), never past the end.
size_t CharAt(std::string_view s, size_t i) {
  return i < s.size() ? cp932::CharLen(s, i) : 0;
}

// The start of the character before byte i.
size_t PrevChar(std::string_view s, size_t i) {
  size_t at = 0, prev = 0;
  while (at < i) {
    prev = at;
    at += cp932::CharLen(s, at);
  }
  return prev;
}

bool IsBreak(std::string_view s, size_t i) {
  return s[i] == '\r' || s[i] == '\n';
}

// The length of the line break at i (CR LF, CR or LF).
size_t BreakLen(std::string_view s, size_t i) {
  if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return 2;
  return 1;
}

uint16_t CodeAt(std::string_view s, size_t i) {
  if (CharAt(s, i) == 2)
    return static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]));
  return static_cast<uint8_t>(s[i]);
}

// Hardened: NUL bytes are dropped and a lead byte left without its trail at the end is cut, so
// no caret or length ever lands inside a character.
std::string Clean(std::string s) {
  std::erase(s, '\0');
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = cp932::CharLen(s, i);
    if (n == 1 && cp932::IsLead(static_cast<uint8_t>(s[i]))) {
      s.erase(i);
      break;
    }
    i += n;
  }
  return s;
}

}  // namespace

std::string Cp932Dropping(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    const std::string_view one = utf8.substr(i, n);
    if (auto c = cp932::FromUtf8(one)) out += *c;
    i += n;
  }
  return out;
}

TKovaTextField::TKovaTextField(TKovaBaseList* owner) : TKovaControl(owner) {
  handleKey_ = true;
  color_ = -1;
}

// ---- Text and caret ----

void TKovaTextField::SetText(std::string text) {
  text = Clean(std::move(text));
  if (text.size() > kMaxTextBytes) {
    text.resize(kMaxTextBytes);
    text = Clean(std::move(text));
  }
  text_ = std::move(text);
  caret_ = std::min(caret_, text_.size());
  if (cp932::IsTrailAt(text_, caret_)) caret_ = PrevChar(text_, caret_);
  dirty_ = true;
  Invalidate();
}

void TKovaTextField::Insert(const std::string& cp932) {
  std::string add = Clean(cp932);
  if (!multiline_) {
    std::erase(add, '\r');
    std::erase(add, '\n');
  }
  const size_t room = kMaxTextBytes - std::min(kMaxTextBytes, text_.size());
  if (add.size() > room) add = Clean(add.substr(0, room));
  if (add.empty()) return;
  text_.insert(caret_, add);
  caret_ += add.size();
  dirty_ = true;
  blinkMs_ = 0;
  Invalidate();
}

void TKovaTextField::MoveCaret(size_t to) {
  to = std::min(to, text_.size());
  if (to == caret_) return;
  caret_ = to;
  dirty_ = true;
  blinkMs_ = 0;
  Invalidate();
}

void TKovaTextField::Key(int vk) {
  switch (vk) {
    case kKeyBack:
      if (caret_ == 0) return;
      {
        // A line break goes whole, as does a double-byte character.
        size_t from = PrevChar(text_, caret_);
        if (from > 0 && text_[from] == '\n' && text_[from - 1] == '\r') --from;
        text_.erase(from, caret_ - from);
        caret_ = from;
      }
      break;
    case kKeyDelete:
      if (caret_ >= text_.size()) return;
      text_.erase(caret_, IsBreak(text_, caret_) ? BreakLen(text_, caret_) : CharAt(text_, caret_));
      break;
    case kKeyLeft: {
      size_t to = caret_ == 0 ? 0 : PrevChar(text_, caret_);
      if (to > 0 && text_[to] == '\n' && text_[to - 1] == '\r') --to;
      MoveCaret(to);
      return;
    }
    case kKeyRight:
      if (caret_ < text_.size())
        MoveCaret(caret_ +
                  (IsBreak(text_, caret_) ? BreakLen(text_, caret_) : CharAt(text_, caret_)));
      return;
    case kKeyHome:
    case kKeyEnd: {
      Layout();
      const Line& l = lines_[LineOf(ShownCaret())];
      MoveCaret(std::min(vk == kKeyHome ? l.start : l.end, text_.size()));
      return;
    }
    case kKeyUp:
    case kKeyDown: {
      if (!multiline_) return;
      Layout();
      const size_t line = LineOf(ShownCaret());
      if ((vk == kKeyUp && line == 0) || (vk == kKeyDown && line + 1 >= lines_.size())) return;
      const std::string shown = Shown();
      const int32_t x = TextWidth(shown, lines_[line].start, ShownCaret());
      const Line& to = lines_[vk == kKeyUp ? line - 1 : line + 1];
      size_t at = to.start;
      while (at < to.end && TextWidth(shown, to.start, at + CharAt(shown, at)) <= x)
        at += CharAt(shown, at);
      MoveCaret(at);
      return;
    }
    case kKeyReturn:
      // Return breaks the line in a memo; the edit never takes it (nor Escape).
      if (multiline_) Insert(kLineBreak);
      return;
    default:
      return;
  }
  dirty_ = true;
  blinkMs_ = 0;
  Invalidate();
}

void TKovaTextField::TakeTyping(const FieldInput& in) {
  if (!IsShowing() || !Enabled()) return;
  switch (in.kind) {
    case FieldInput::kKey:
      // Every key down posts, whatever is queued already, with the text as it was before it.
      if (!onNotify_.empty() && owner_)
        owner_->Events().Post(Id(), onNotify_, {std::to_string(in.vk), text_},
                              static_cast<uint8_t>(PR_ONNOTIFY));
      if (in.vk == kKeyEscape || (!multiline_ && in.vk == kKeyReturn)) return;
      if (!readOnly_ || (in.vk != kKeyBack && in.vk != kKeyDelete && in.vk != kKeyReturn))
        Key(in.vk);
      return;
    case FieldInput::kText:
      if (!readOnly_) Insert(in.text);
      return;
    case FieldInput::kCompose:
      preedit_ = readOnly_ ? std::string() : Clean(in.text).substr(0, 1024);
      preeditCaret_ =
          std::clamp<int32_t>(in.caret, 0, static_cast<int32_t>(cp932::CharCount(preedit_)));
      dirty_ = true;
      Invalidate();
      return;
  }
}

// ---- Layout ----

std::string TKovaTextField::Shown() const {
  if (preedit_.empty()) return text_;
  std::string s = text_;
  s.insert(caret_, preedit_);
  return s;
}

size_t TKovaTextField::ShownCaret() const {
  size_t at = caret_;
  for (int32_t n = 0; n < preeditCaret_ && at < caret_ + preedit_.size(); ++n)
    at += cp932::CharLen(preedit_, at - caret_);
  return at;
}

int32_t TKovaTextField::EmHeight() const {
  return std::clamp(std::abs(fontHeight_), 1, 512);
}

int32_t TKovaTextField::LineHeight() const {
  return EmHeight() + 2;
}

int32_t TKovaTextField::Advance(uint16_t code) {
  if (auto it = advances_.find(code); it != advances_.end()) return it->second;
  const int32_t a = MeasureAdvance(code);
  advances_.emplace(code, a);
  return a;
}

int32_t TKovaTextField::MeasureAdvance(uint16_t code) {
  TFontPixelManager* glyphs = owner_ && owner_->Services() ? owner_->Services()->glyphs : nullptr;
  if (!glyphs) return EmHeight() / 2 * (code > 0xFF ? 2 : 1);
  const std::string font = fontName_.empty() ? std::string(kDefaultFontName) : fontName_;
  auto g = glyphs->GetGlyph(code, font, fontStyle_ & 0x0F, EmHeight());
  return g->width + g->xOffset + g->extraAdvance;
}

int32_t TKovaTextField::TextWidth(const std::string& s, size_t from, size_t to) {
  int64_t w = 0;
  for (size_t i = from; i < to && i < s.size(); i += CharAt(s, i))
    if (!IsBreak(s, i)) w += Advance(CodeAt(s, i));
  return Sat32(w);
}

Rect TKovaTextField::InnerRect() const {
  const int32_t bar = multiline_ ? kScrollBarWidth : 0;
  return {kMargin, kMargin, std::max(kMargin, width_ - kMargin - bar),
          std::max(kMargin, height_ - kMargin)};
}

void TKovaTextField::Layout() {
  const Size atlas = AtlasSize();
  if (mask_.Width() != atlas.w || mask_.Height() != atlas.h) dirty_ = true;
  if (!dirty_ && !lines_.empty()) return;
  lines_.clear();
  const std::string s = Shown();
  const int32_t room = InnerRect().Width();
  size_t start = 0;
  int64_t x = 0;
  for (size_t i = 0; i < s.size();) {
    if (IsBreak(s, i)) {
      if (multiline_) {
        lines_.push_back({start, i});
        i += BreakLen(s, i);
        start = i;
        x = 0;
      } else {
        i += BreakLen(s, i);
      }
      continue;
    }
    const size_t n = CharAt(s, i);
    const int32_t w = Advance(CodeAt(s, i));
    // The memo wraps a line at the character that would cross its width.
    if (multiline_ && x > 0 && x + w > room) {
      lines_.push_back({start, i});
      start = i;
      x = 0;
    }
    x += w;
    i += n;
  }
  lines_.push_back({start, s.size()});
  dirty_ = false;
  KeepCaretVisible();
  RenderMask();
}

size_t TKovaTextField::LineOf(size_t shownByte) const {
  for (size_t l = 0; l + 1 < lines_.size(); ++l)
    if (shownByte < lines_[l + 1].start) return l;
  return lines_.empty() ? 0 : lines_.size() - 1;
}

void TKovaTextField::KeepCaretVisible() {
  const Rect inner = InnerRect();
  const size_t line = LineOf(ShownCaret());
  if (multiline_) {
    const size_t rows = static_cast<size_t>(std::max(1, inner.Height() / LineHeight()));
    if (line < topLine_) topLine_ = line;
    if (line >= topLine_ + rows) topLine_ = line + 1 - rows;
    topLine_ = std::min(topLine_, lines_.size() - 1);
    return;
  }
  const std::string s = Shown();
  const int32_t x = TextWidth(s, 0, ShownCaret());
  if (x - scrollX_ > inner.Width() - 1) scrollX_ = x - (inner.Width() - 1);
  if (x < scrollX_) scrollX_ = x;
}

// Hardened: the glyph atlases cover at most 4096 pixels a side and 4,194,304 in all, so a field
// sized far beyond any screen asks for no bitmap the pictures refuse (its text is shown in that
// top-left part).
TKovaTextField::Size TKovaTextField::AtlasSize() const {
  constexpr int32_t kMaxSide = 4096;
  constexpr int64_t kMaxPixels = int64_t{1} << 22;
  const int32_t w = std::clamp(width_, 1, kMaxSide);
  const int32_t h = static_cast<int32_t>(
      std::clamp<int64_t>(height_, 1, std::min<int64_t>(kMaxSide, kMaxPixels / w)));
  return {w, h};
}

// The visible glyphs into the field's own atlases, at the field's size.
void TKovaTextField::RenderMask() {
  const auto [w, h] = AtlasSize();
  colour_.SetSize(w, h, 32);
  mask_.SetSize(w, h, 8);
  mask_.Fill(0);
  TFontPixelManager* glyphs = owner_ && owner_->Services() ? owner_->Services()->glyphs : nullptr;
  if (!glyphs) return;
  const std::string font = fontName_.empty() ? std::string(kDefaultFontName) : fontName_;
  const std::string s = Shown();
  const Rect inner = InnerRect();
  const uint32_t ink = static_cast<uint32_t>(colour_.NativeColor(0xFFFFFF));
  for (size_t l = topLine_; l < lines_.size(); ++l) {
    const int64_t y = inner.top + int64_t{LineHeight()} * static_cast<int64_t>(l - topLine_);
    if (y >= inner.bottom) break;
    const int32_t lineWidth = TextWidth(s, lines_[l].start, lines_[l].end);
    int64_t x = inner.left - (multiline_ ? 0 : scrollX_);
    if (multiline_ && alignment_ == 1) x += inner.Width() - lineWidth;
    if (multiline_ && alignment_ == 2) x += (inner.Width() - lineWidth) / 2;
    for (size_t i = lines_[l].start; i < lines_[l].end; i += CharAt(s, i)) {
      if (IsBreak(s, i)) continue;
      auto g = glyphs->GetGlyph(CodeAt(s, i), font, fontStyle_ & 0x0F, EmHeight());
      const int32_t advance = g->width + g->xOffset + g->extraAdvance;
      if (x + advance > inner.left && x < inner.right) {
        const Rect cell{static_cast<int32_t>(x), static_cast<int32_t>(y),
                        static_cast<int32_t>(x + advance), static_cast<int32_t>(y + EmHeight())};
        Compose(*g, colour_, mask_, true, 0, 0, ink, true, true, 0, 0, cell);
      }
      x += advance;
    }
  }
  // Nothing is drawn outside the inner area.
  mask_.FillRect({0, 0, w, inner.top}, 0);
  mask_.FillRect({0, inner.bottom, w, h}, 0);
  mask_.FillRect({0, 0, inner.left, h}, 0);
  mask_.FillRect({inner.right, 0, w, h}, 0);
}

// ---- Scene ----

bool TKovaTextField::IsShowing() {
  return IsVisible() && owner_ && Screen() == &owner_->ActiveScreen();
}

// Decision: a field that comes into view takes the keyboard only when no other text field
// has it; a click moves it (every field handles keys). So two fields shown together do not
// take the focus from each other every frame.
bool TKovaTextField::Update() {
  const bool scrap = TKovaControl::Update();
  const bool showing = IsShowing();
  if (showing && !shown_ && owner_ && Enabled()) {
    const TKovaControl* f = owner_->Focus();
    if (!f || f->TextInputCaret() == std::nullopt) {
      owner_->SetFocus(this);
      owner_->ClearKeys();
    }
  }
  if (showing != shown_) Invalidate();
  shown_ = showing;
  if (owner_ && owner_->Focus() == this) {
    const bool before = (blinkMs_ / kBlinkMs) % 2 == 0;
    blinkMs_ += owner_->FrameDelta();
    if (((blinkMs_ / kBlinkMs) % 2 == 0) != before) Invalidate();
  }
  return scrap;
}

void TKovaTextField::FocusGained() {
  if (owner_) owner_->ClearKeys();
  blinkMs_ = 0;
  Invalidate();
}

std::optional<Rect> TKovaTextField::TextInputCaret() const {
  auto* self = const_cast<TKovaTextField*>(this);
  if (!self->IsShowing() || !Enabled() || readOnly_) return std::nullopt;
  self->Layout();
  const std::string s = Shown();
  const size_t line = LineOf(ShownCaret());
  const Rect inner = InnerRect();
  const int32_t x = ScreenLeft() + inner.left - (multiline_ ? 0 : scrollX_) +
                    self->TextWidth(s, lines_[line].start, ShownCaret());
  const int32_t y = ScreenTop() + inner.top +
                    LineHeight() * static_cast<int32_t>(line - std::min(line, topLine_));
  return Rect{x, y, x + 1, y + EmHeight()};
}

// Decision: PR_COLOR -1 (the creation default) is white; PR_FONTHEIGHT is the em height; the
// field draws in the scene's order like any control, so pictures above it cover it.
void TKovaTextField::Draw(TCustomDIBX& target) {
  if (width_ > 0 && height_ > 0) {
    Layout();
    const Rect r = ScreenRect();
    target.FillRect(r, static_cast<uint32_t>(target.NativeColor(color_ < 0 ? 0xFFFFFF : color_)));
    const uint32_t ink = static_cast<uint32_t>(
        target.NativeColor(Enabled() ? std::max(0, fontColor_) : kDisabledText));
    target.FillMask(r.left, r.top, 255, ink, false, false, mask_.Bounds(), mask_);
    const std::string s = Shown();
    const Rect inner = InnerRect();
    const size_t line = LineOf(ShownCaret());
    const bool lineShown =
        !multiline_ || (line >= topLine_ && (line - topLine_ + 1) * LineHeight() <=
                                                static_cast<size_t>(inner.Height()) + LineHeight());
    const int32_t lineX = r.left + inner.left - (multiline_ ? 0 : scrollX_);
    const int32_t y =
        r.top + inner.top + LineHeight() * static_cast<int32_t>(line - std::min(line, topLine_));
    // The pre-edit text is underlined where it stands.
    if (!preedit_.empty() && lineShown) {
      const size_t from = caret_, to = caret_ + preedit_.size();
      const size_t first = LineOf(from);
      const int32_t x0 = lineX + TextWidth(s, lines_[first].start, from);
      const int32_t x1 = lineX + TextWidth(s, lines_[first].start, std::min(to, lines_[first].end));
      const int32_t uy = r.top + inner.top +
                         LineHeight() * static_cast<int32_t>(first - std::min(first, topLine_)) +
                         EmHeight();
      target.FillRect(Rect{x0, uy, x1, uy + 1}.Intersect(r), ink);
    }
    const bool caretOn = owner_ && owner_->Focus() == this && Enabled() &&
                         (blinkMs_ / kBlinkMs) % 2 == 0 && lineShown;
    if (caretOn) {
      const int32_t x = lineX + TextWidth(s, lines_[line].start, ShownCaret());
      target.FillRect(Rect{x, y, x + 1, y + EmHeight()}.Intersect(r),
                      static_cast<uint32_t>(target.NativeColor(kCaretColour)));
    }
    if (multiline_) {
      const Rect track{r.right - kScrollBarWidth, r.top, r.right, r.bottom};
      target.FillRect(track, static_cast<uint32_t>(target.NativeColor(kScrollTrack)));
      const size_t rows = static_cast<size_t>(std::max(1, inner.Height() / LineHeight()));
      if (lines_.size() > rows) {
        const int64_t h = track.Height();
        const int64_t top =
            h * static_cast<int64_t>(topLine_) / static_cast<int64_t>(lines_.size());
        const int64_t len = std::max<int64_t>(
            4, h * static_cast<int64_t>(rows) / static_cast<int64_t>(lines_.size()));
        target.FillRect(
            {track.left + 1, static_cast<int32_t>(track.top + top), track.right - 1,
             static_cast<int32_t>(std::min<int64_t>(track.bottom, track.top + top + len))},
            static_cast<uint32_t>(target.NativeColor(kScrollThumb)));
      }
    }
  }
  DrawChildren(target);
}

// ---- Properties and records ----

PropValue TKovaTextField::GetProp(int code) {
  switch (code) {
    case PR_TEXT:
      return PropValue::Str(text_);
    case PR_FONTNAME:
      return PropValue::Str(fontName_);
    case PR_FONTHEIGHT:
      return PropValue::Int(std::abs(fontHeight_ == INT32_MIN ? INT32_MAX : fontHeight_));
    case PR_FONTSTYLE:
      return PropValue::Int(fontStyle_);
    case PR_FONTCOLOR:
      return PropValue::Int(fontColor_);
    case PR_READONLY:
      return PropValue::Bool(readOnly_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_HANDLEKEY:
      return PropValue::Bool(true);
    case PR_HALIGN:
      return PropValue::Int(alignment_);
    case PR_ONNOTIFY:
      return PropValue::Str(onNotify_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaTextField::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_TEXT:
      SetText(v.s);
      return;
    case PR_FONTNAME:
      fontName_ = v.s;
      advances_.clear();
      break;
    case PR_FONTHEIGHT:
      fontHeight_ = v.i;
      advances_.clear();
      break;
    case PR_FONTSTYLE:
      fontStyle_ = static_cast<uint8_t>(v.i);
      advances_.clear();
      break;
    case PR_FONTCOLOR:
      fontColor_ = v.i;
      break;
    case PR_READONLY:
      readOnly_ = v.b;
      if (readOnly_) preedit_.clear();
      break;
    case PR_PAUSED:
      paused_ = v.b;
      if (paused_) preedit_.clear();
      break;
    case PR_HANDLEKEY:
      return;  // always on
    case PR_VISIBLE:
      // Unlike other controls, a field shown or hidden leaves the keyboard where it is: a
      // hidden field with the keyboard takes no typing until it shows again.
      if (v.b == visible_) return;
      if (!v.b) Invalidate();
      visible_ = v.b;
      if (v.b) Invalidate();
      return;
    case PR_HALIGN:
      if (multiline_) alignment_ = static_cast<uint8_t>(std::clamp(v.i, 0, 2));
      break;
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      return;
    default:
      TKovaControl::SetProp(code, v);
      if (code == PR_WIDTH || code == PR_HEIGHT) break;
      return;
  }
  dirty_ = true;
  Invalidate();
}

void TKovaTextField::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  w.U8(paused_);
  WriteSceneString(w, text_);
  WriteSceneString(w, fontName_);
  w.I32(fontHeight_);
  w.U8(fontStyle_);
  w.I32(fontColor_);
  w.I32(color_);
  w.U8(readOnly_);
  if (multiline_) w.U8(alignment_);
  WriteSceneString(w, onNotify_);
}

void TKovaTextField::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  const bool paused = r.U8() != 0;
  std::string text = ReadSceneString(r);
  std::string fontName = ReadSceneString(r);
  const int32_t fontHeight = r.I32();
  const uint8_t fontStyle = r.U8();
  const int32_t fontColor = r.I32(), colour = r.I32();
  const bool readOnly = r.U8() != 0;
  const uint8_t alignment = multiline_ ? r.U8() : 0;
  std::string onNotify = ReadSceneString(r);
  // Every value goes through its setter once the whole record is read.
  SetProp(PR_PAUSED, PropValue::Bool(paused));
  SetProp(PR_TEXT, PropValue::Str(std::move(text)));
  SetProp(PR_FONTNAME, PropValue::Str(std::move(fontName)));
  SetProp(PR_FONTHEIGHT, PropValue::Int(fontHeight));
  SetProp(PR_FONTSTYLE, PropValue::Int(fontStyle));
  SetProp(PR_FONTCOLOR, PropValue::Int(fontColor));
  SetProp(PR_COLOR, PropValue::Int(colour));
  SetProp(PR_READONLY, PropValue::Bool(readOnly));
  if (multiline_) SetProp(PR_HALIGN, PropValue::Int(alignment));
  SetProp(PR_ONNOTIFY, PropValue::Str(std::move(onNotify)));
}

}  // namespace kova
