// The list box: text rows drawn through two label lists (normal and hovered) inside an optional
// 3 x 3 frame of pictures, with a picture scroll bar, check marks, a hover band and selection by
// pointer or keys. Only menus are created from it; it has no type code of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "scene/image_list.h"
#include "scene/object.h"
#include "text/label_list.h"

namespace kova {

class TKovaCustomListBox : public TKovaControl {
 public:
  // ScrollMode values: what the held left press works on.
  enum ScrollMode : int32_t {
    kScrollNone = -1,
    kScrollThumb = 0,
    kScrollUp = 1,
    kScrollDown = 2,
    kScrollPageUp = 3,
    kScrollPageDown = 4,
    kScrollRowPress = 5,
  };
  // The scroll bar picture's seven parts and the check picture's two, left to right.
  enum ScrollPart : int {
    kPartUp = 0,
    kPartUpPressed = 1,
    kPartDown = 2,
    kPartDownPressed = 3,
    kPartTrack = 4,
    kPartTrackPressed = 5,
    kPartThumb = 6,
    kScrollParts = 7,
  };
  static constexpr int kCheckParts = 2;
  static constexpr int kCells = 9;
  // The first wait of a held scroll button and the wait between later steps, in ms.
  static constexpr int32_t kFirstRepeat = 300, kNextRepeat = 50;

  explicit TKovaCustomListBox(TKovaBaseList* owner);
  ~TKovaCustomListBox() override;

  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }

  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void DoLButtonDown() override;
  void DoLButtonUp() override;
  void DoMouseMove() override;
  void DoMouseOut() override;
  void CaptureTick() override;
  void DoKeyRepeat() override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  // ---- Rows ----
  int32_t RowTotal() const { return static_cast<int32_t>(rows_.size()); }
  const std::string& RowText(int32_t row) const;
  bool GetChecked(int32_t row) const;
  void SetChecked(int32_t row, bool on);
  int32_t HoverIndex() const { return hoverIndex_; }
  int32_t TopIndex() const { return topIndex_; }
  int32_t SelectedIndex() const { return index_; }
  int32_t ScrollModeNow() const { return scrollMode_; }
  bool UpPressed() const { return upPressed_; }
  bool DownPressed() const { return downPressed_; }
  void SetText(const std::string& text);
  void SetTopIndex(int32_t top);
  void SetHover(int32_t row);
  // Takes the hovered row as the choice: selection variables, OnSelect.
  void Select();

  // ---- Geometry (screen coordinates) ----
  // Recomputes Width and Height from the rows, fonts and pictures.
  void Layout();
  bool LayoutDirty() const { return layoutDirty_; }
  // The row pitch H the layout uses and the label height rows are placed by.
  int32_t RowHeight() const;
  int32_t LabelHeight();
  bool ScrollBarShown() const { return RowTotal() > rowCount_; }
  // RowCount limited to the rows there are: what shows at once, whatever the script set.
  int32_t ShownRows() const { return std::clamp(rowCount_, 0, RowTotal()); }
  int32_t ScrollPartWidth() const { return scrollPart_.x; }
  int32_t CheckPartWidth() const { return checkPart_.x; }
  // The row under (x, y); -1 for none.
  int32_t RowAt(int32_t x, int32_t y);
  // The scroll bar's parts on the screen (empty without a scroll bar).
  struct ScrollRects {
    Rect up, down, thumb, upperTrack, lowerTrack;
  };
  ScrollRects ScrollBar() const;
  // The rectangle of frame cell i (0 top-left ... 8 bottom-right) on the screen.
  Rect CellRect(int i) const;
  Point CellSize(int i) const { return frameSize_[static_cast<size_t>(i)]; }

  // Before the screen depth changes: cell copies and label bitmaps go; after it, they return.
  void ReleaseSurfaces();
  void RestoreSurfaces();

 protected:
  // The menu's hooks: what a selection does after reporting, and the keys it takes first.
  virtual void AfterSelect() {}
  virtual void MenuKeys() {}
  virtual bool ShowsHoverBand() const { return false; }
  virtual int32_t HoverBandColor() const { return -1; }
  // Where the animation of a menu stands; the list box draws its scroll bar only at 0.
  int32_t animState_ = 0;
  void SetSelectionVars(const std::string& text, int32_t index);
  // Moves the animated frame cells on and repaints the cells that changed.
  void RefreshCells();
  Rect Inner() const;
  bool layoutDirty_ = true;

 private:
  enum Which : size_t { kNormal = 0, kHover = 1 };
  // The label list of one kind, made once the player has a glyph rasteriser; nil without one.
  TNxLabelList* List(Which w);
  void RebuildLabels();
  void FontChanged();
  void SetFont(Which w, const LabelFont& f);
  void SetBorderSource(int i, const std::string& name);
  void SetPartSource(std::string& source, TKovaImageList& picture, Point& part, int parts,
                     const std::string& name);
  bool FileKnown(const std::string& name) const;
  int32_t ColumnLeft() const;   // L
  int32_t ColumnRight() const;  // R
  int32_t RowTop() const;       // T
  int32_t RowBottom() const;    // B
  int32_t ThumbTop() const;
  int32_t TrackLength() const;
  bool PointerOn(const Rect& r) const;
  void StepRepeat();
  void RepeatTick(int32_t elapsed);
  void DrawCells(TCustomDIBX& target);
  void DrawScrollBar(TCustomDIBX& target);
  void DrawRows(TCustomDIBX& target);
  void DrawPart(TCustomDIBX& target, TKovaImageList& picture, Point part, int index, int32_t x,
                int32_t y);
  void TilePart(TCustomDIBX& target, const Rect& area, int32_t offsetY, int index);
  void PostRow(int code, const std::string& handler, int32_t row);

  std::array<LabelFont, 2> fonts_;
  std::array<std::unique_ptr<TNxLabelList>, 2> lists_;
  std::string text_;
  std::vector<std::string> rows_;
  std::vector<uint8_t> checked_;
  int32_t lineSpace_ = 0, alpha_ = 255, marginX_ = 0, marginY_ = 0, borderWidth_ = 0,
          borderColor_ = -1, rowCount_ = 1;
  std::array<std::string, kCells> frameSource_;
  std::array<TKovaImageList, kCells> framePictures_;
  std::array<Point, kCells> frameSize_{};
  std::array<uint8_t, kCells> frameHAlign_{}, frameVAlign_{};
  std::string scrollSource_, checkSource_;
  TKovaImageList scrollPicture_, checkPicture_;
  Point scrollPart_{}, checkPart_{};
  int32_t topIndex_ = 0;
  uint8_t hAlign_ = 0;
  int32_t hoverIndex_ = -1, index_ = -1;
  bool paused_ = false;
  std::string onSelect_, onMapIn_, onMapOut_, onIdle_;
  int32_t scrollMode_ = kScrollNone, dragOffset_ = 0, repeatLeft_ = 0;
  bool upPressed_ = false, downPressed_ = false;
};

}  // namespace kova
