// The message box: novel text from markup, laid out into pages and typed out glyph by glyph,
// each glyph fading in; it reports its progress through its event handlers, follows links and
// EVENT tags, and keeps its typing across a saved game.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/image_list.h"
#include "scene/object.h"
#include "text/mes_data.h"
#include "text/nxword.h"

namespace kova {

class TFontPixelManager;
class TextHistory;
class ReadAloud;

class TKovaMes : public TKovaControl {
 public:
  // Read-mark states.
  enum ReadState : uint8_t { kReadOff = 0, kReadOn = 1, kShowingHistory = 2 };

  explicit TKovaMes(TKovaBaseList* owner);
  ~TKovaMes() override;
  int GetCompoType() const override { return LT_MES; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_ || textPaused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  bool HitsOwnArea(Point p) const override;
  void DoMouseMove() override;
  void DoMouseOut() override;
  void DoLButtonDown() override;
  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  // Parses, lays out and shows page 0 (the text property). Throws Error for a markup error.
  void SetText(const std::string& text);
  // Moves to page i when it is a page other than the current one.
  void GoToPage(int32_t i);
  const TNxWord& Document() const { return doc_; }
  int32_t PageIndex() const { return page_; }
  int32_t PageCount() const { return static_cast<int32_t>(doc_.pages.size()); }
  // True while a page is shown and it is not the last one or still types.
  bool Playing() const;
  // The current page has typed all its glyphs and they have faded in.
  bool PageFinished() const;
  // Every page shows fully typed, its typing over (as after a skip).
  void ShowAllTyped();
  // The read-mark settings the text commands give (state, key, command number).
  void SetReadMark(ReadState state, const std::string& key, int32_t number);
  TKovaNewMesData& MessageData() { return mesData_; }
  // Lays the pages out again from the message data (after the history record of the page shown
  // is committed); no page is current afterwards.
  void RebuildFromMessageData();
  // How the message data builds the pages: the history display flag and the layout offset.
  void SetHistoryDisplay(bool on) { historyDisplay_ = on; }
  void SetLayoutOffset(int32_t offset) { layoutOffset_ = offset; }
  ReadState ReadMarkState() const { return readState_; }
  void SetReadState(ReadState state) { readState_ = state; }
  // The caret: where the next glyph goes, relative to the view origin; its height is the height
  // of the row it stands in (PR_CARETHEIGHT), so a title can draw a cursor of the row's size.
  int32_t CaretX() const { return caretX_; }
  int32_t CaretY() const { return caretY_; }
  int32_t CaretHeight() const { return caretHeight_; }

 private:
  struct PageStep {
    bool finished = false;
    std::string typed;
  };
  TWdPage* CurrentPage() const;
  TFontPixelManager* Glyphs() const;
  TextHistory* History() const;
  void ConfigureDocument();
  void BuildFromMessageData();
  void RelayoutText();
  void FirePageStart();
  void RecordPage();
  std::string PageValues(const TWdPage& page) const;
  void ResetPage(TWdPage& page);
  void RenderPage(TWdPage& page);
  Rect RenderChar(TFontPixelManager& glyphs, const TWdRow& row, const TWdChar& ch);
  PageStep TypePage(TWdPage& page, int32_t delta);
  bool TypeGlyphs(TWdPage& page, PageStep& step);
  void FadeGlyphs(TWdPage& page, int32_t delta);
  void PlaceCaret(const TWdPage& page, const TWdGlyph& typed, const TWdGlyph* next);
  void DeliverEvents(TWdPage& page);
  void OnDocumentEvent(const std::string& value);
  void InvalidateGlyph(const TWdGlyph& g);
  void SetHoverLink(TWdGlyph* g);
  TWdGlyph* LinkGlyphAt(Point screen) const;
  std::string LinkText(TWdGlyph& g) const;
  void DrawGlyph(TCustomDIBX& target, const TWdGlyph& g, int32_t originX, int32_t originY);
  TKovaImageList* ImageOf(const std::string& path);
  std::string PageText() const;
  // The page as it is read aloud: its characters and line breaks, and with `ruby` each ruby
  // instead of the characters under it.
  std::string SpokenText(bool ruby) const;
  ReadAloud* Reader() const;
  // Hands the page that starts typing to the reader.
  void ReadPageAloud();
  void StopReading();
  void SaveTyping(ByteWriter& w) const;
  void LoadTyping(ByteReader& r);
  bool IsTyped(const TWdPage& page, const TWdGlyph& g) const;

  TNxWord doc_;
  std::string text_;
  int32_t page_ = -1;
  int32_t unnamed_ = 0;  // kept in the saved record
  bool paused_ = false, textPaused_ = false, captureLink_ = false;
  int32_t textRate_ = 256, fadeTime_ = 1, alpha_ = 255;
  ReadState readState_ = kReadOff;
  std::string readKey_;
  int32_t readNumber_ = 0;
  TKovaNewMesData mesData_;
  bool historyDisplay_ = false;
  int32_t layoutOffset_ = 0;
  // The saved handler strings in their order; see the source for which is which.
  std::string handlers8_[8];
  std::string onIdle_;
  int32_t skipTicks_ = 0;
  int32_t caretX_ = 0, caretY_ = 0, caretHeight_ = 0;
  TWdGlyph* hovered_ = nullptr;  // first glyph of the hovered link group (on the current page)
  std::map<std::string, TKovaImageList> images_;
};

}  // namespace kova
