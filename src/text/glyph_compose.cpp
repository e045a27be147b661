// Compose: a glyph with its shadow, outline and bars into a colour atlas and a mask atlas.
#include <algorithm>

#include "gfx/dibx.h"
#include "text/font_pixels.h"

namespace kova {

namespace {

// Direct pixel access to an atlas, clipped to the area both atlases share.
class Plane {
 public:
  explicit Plane(TCustomDIBX& dib)
      : dib_(dib), base_(dib.Lock(0, 0)), pitch_(dib.Pitch()), bits_(dib.BitCount()) {}
  ~Plane() {
    if (base_) dib_.Unlock();
  }
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;

  int Bits() const { return bits_; }
  uint32_t Get(int32_t x, int32_t y) const {
    if (!base_) return dib_.GetPixel(x, y);
    const uint8_t* p = base_ + y * pitch_;
    if (bits_ == 32) return reinterpret_cast<const uint32_t*>(p)[x];
    return p[x];
  }
  void Set(int32_t x, int32_t y, uint32_t v) {
    if (!base_) return dib_.SetPixel(x, y, v);
    uint8_t* p = base_ + y * pitch_;
    if (bits_ == 32) {
      reinterpret_cast<uint32_t*>(p)[x] = v;
    } else {
      p[x] = static_cast<uint8_t>(v);
    }
  }

 private:
  TCustomDIBX& dib_;
  uint8_t* base_;
  int64_t pitch_;
  int bits_;
};

// Per channel (s × c + (255 − s) × old) >> 8: three bytes at 32 bits, one at 8.
uint32_t BlendShift(uint32_t old, uint32_t c, uint32_t s, int bits) {
  const int channels = bits == 32 ? 3 : 1;
  uint32_t out = 0;
  for (int i = 0; i < channels; ++i) {
    const uint32_t o = (old >> (8 * i)) & 0xFF;
    const uint32_t n = (c >> (8 * i)) & 0xFF;
    out |= (((s * n + (255 - s) * o) >> 8) & 0xFF) << (8 * i);
  }
  return out;
}

// From `from` (k = 0) to `to` (k = 255) per channel.
uint32_t Lerp(uint32_t from, uint32_t to, uint32_t k, int bits) {
  const int channels = bits == 32 ? 3 : 1;
  uint32_t out = 0;
  for (int i = 0; i < channels; ++i) {
    const uint32_t f = (from >> (8 * i)) & 0xFF;
    const uint32_t t = (to >> (8 * i)) & 0xFF;
    out |= ((k * t + (255 - k) * f) / 255) << (8 * i);
  }
  return out;
}

struct Colours {
  uint32_t shadow, border, text;
};

class Composer {
 public:
  Composer(const TFontPixel& glyph, TCustomDIBX& colour, TCustomDIBX& mask)
      : glyph_(glyph),
        colour_(colour),
        mask_(mask),
        area_(colour.Bounds().Intersect(mask.Bounds())) {}

  bool Usable() const { return mask_.Bits() == 8 && (colour_.Bits() == 32 || colour_.Bits() == 8); }
  const Rect& Area() const { return area_; }

  // The mask value m moves by coverage k toward full, the colour toward c by k's share of it.
  void Over(int32_t x, int32_t y, uint32_t c, uint32_t k) {
    if (!area_.Contains(x, y)) return;
    if (k >= 255) {
      colour_.Set(x, y, c);
      mask_.Set(x, y, 255);
      return;
    }
    const uint32_t m = mask_.Get(x, y);
    const uint32_t m2 = m + k * (255 - m) / 255;
    const uint32_t s = m2 == 0 ? 255 : std::min<uint32_t>(255, k * 255 / m2);
    colour_.Set(x, y, BlendShift(colour_.Get(x, y), c, s, colour_.Bits()));
    mask_.Set(x, y, m2);
  }

  // The glyph's square dilation by radius r with its top-left at (x, y), optionally with the
  // glyph's own pixels.
  void Dilate(int32_t x, int32_t y, int32_t r, bool withCentre, uint32_t c) {
    const Rect g = Reach(x, y, r);
    for (int32_t gy = g.top; gy < g.bottom; ++gy) {
      for (int32_t gx = g.left; gx < g.right; ++gx) {
        const uint32_t k = glyph_.At(gx, gy);
        if (k == 0) continue;
        for (int32_t dy = -r; dy <= r; ++dy)
          for (int32_t dx = -r; dx <= r; ++dx)
            if (withCentre || dx != 0 || dy != 0) Over(x + gx + dx, y + gy + dy, c, k);
      }
    }
  }

  // The glyph over its outline: colour from border to text by coverage.
  void GlyphOverBorder(int32_t x, int32_t y, uint32_t border, uint32_t text) {
    ForCovered(x, y, [&](int32_t px, int32_t py, uint32_t k) {
      colour_.Set(px, py, Lerp(border, text, k, colour_.Bits()));
      mask_.Set(px, py, std::max(mask_.Get(px, py), k));
    });
  }
  void GlyphOver(int32_t x, int32_t y, uint32_t text) {
    ForCovered(x, y, [&](int32_t px, int32_t py, uint32_t k) { Over(px, py, text, k); });
  }
  // No outline and no shadow: covered pixels take the text colour and the mask the coverage;
  // with clearFirst the whole box does.
  void Plain(int32_t x, int32_t y, bool clearFirst, uint32_t text) {
    const Rect g = Reach(x, y, 0);
    for (int32_t gy = g.top; gy < g.bottom; ++gy) {
      for (int32_t gx = g.left; gx < g.right; ++gx) {
        const uint32_t k = glyph_.At(gx, gy);
        if ((k == 0 && !clearFirst) || !area_.Contains(x + gx, y + gy)) continue;
        colour_.Set(x + gx, y + gy, text);
        mask_.Set(x + gx, y + gy, k);
      }
    }
  }
  void ClearMask(const Rect& r) {
    const Rect c = r.Intersect(area_);
    for (int32_t y = c.top; y < c.bottom; ++y)
      for (int32_t x = c.left; x < c.right; ++x)
        mask_.Set(x, y, 0);
  }
  void FillBar(const Rect& r, uint32_t c) {
    const Rect f = r.Intersect(area_);
    for (int32_t y = f.top; y < f.bottom; ++y) {
      for (int32_t x = f.left; x < f.right; ++x) {
        colour_.Set(x, y, c);
        mask_.Set(x, y, 255);
      }
    }
  }

 private:
  template <typename Fn>
  void ForCovered(int32_t x, int32_t y, Fn fn) {
    const Rect g = Reach(x, y, 0);
    for (int32_t gy = g.top; gy < g.bottom; ++gy) {
      for (int32_t gx = g.left; gx < g.right; ++gx) {
        const uint32_t k = glyph_.At(gx, gy);
        if (k != 0 && area_.Contains(x + gx, y + gy)) fn(x + gx, y + gy, k);
      }
    }
  }

  // Hardened: the glyph pixels, placed at (x, y), that can reach the atlases within r pixels;
  // only these are visited, so a huge glyph over a small atlas costs the atlas, not the glyph.
  Rect Reach(int32_t x, int32_t y, int32_t r) const {
    const auto from = [](int64_t areaStart, int64_t at, int64_t r) {
      return static_cast<int32_t>(std::max<int64_t>(0, areaStart - at - r));
    };
    const auto to = [](int64_t areaEnd, int64_t at, int64_t r, int32_t size) {
      return static_cast<int32_t>(std::clamp<int64_t>(areaEnd - at + r, 0, size));
    };
    return {from(area_.left, x, r), from(area_.top, y, r), to(area_.right, x, r, glyph_.width),
            to(area_.bottom, y, r, glyph_.height)};
  }

  const TFontPixel& glyph_;
  Plane colour_;
  Plane mask_;
  Rect area_;
};

// One underline or strike-through bar of a cell: the bar itself and, with an outline, the
// rectangle of its border bands.
struct Bar {
  Rect bar;
  Rect outline;
};

// Bars reach the cell's edges where the neighbour has the same style, so a word's bars join
// up; at an end where it differs they leave room for the outline (b) and the shadow (d).
Bar MakeBar(const Rect& cell, int32_t top, int32_t thickness, int32_t b, int32_t d,
            bool differsNext, bool differsPrev) {
  Bar out;
  out.bar = {cell.left + (differsPrev ? b : 0), top, cell.right - (differsNext ? b + d : 0),
             top + thickness};
  out.outline = {cell.left, top - b, cell.right - (differsNext ? d : 0), top + thickness + b};
  return out;
}

std::vector<Bar> BarsOf(const TFontPixel& g, const Rect& cell, int32_t b, int32_t d,
                        bool differsNext, bool differsPrev) {
  std::vector<Bar> bars;
  if ((g.key.flags & kStyleUnderline) && g.underlineThickness > 0) {
    const int32_t top = cell.bottom - g.underlineThickness + b;
    bars.push_back(MakeBar(cell, top, g.underlineThickness, b, d, differsNext, differsPrev));
  }
  if ((g.key.flags & kStyleStrike) && g.strikeThickness > 0) {
    const int32_t top = cell.top + g.strikePosition + b;
    bars.push_back(MakeBar(cell, top, g.strikeThickness, b, d, differsNext, differsPrev));
  }
  return bars;
}

}  // namespace

int32_t CentringShift(const TFontPixel& glyph, int32_t cellWidth) {
  const int32_t room = std::min(cellWidth, glyph.key.height) - glyph.width;
  if (glyph.xOffset + glyph.extraAdvance >= room) return 0;
  const AbcWidths& w = glyph.abc;
  const int64_t sum = int64_t{w.a} + w.b + w.c;
  const int32_t s =
      (w.a + w.c == 0 || sum == 0) ? room / 2 : RoundNearest((int64_t{w.a} + w.b / 2) * room, sum);
  return std::max(0, s - glyph.xOffset);
}

Rect Compose(const TFontPixel& glyph, TCustomDIBX& colour, TCustomDIBX& mask, bool clearFirst,
             uint32_t shadowNative, uint32_t borderNative, uint32_t textNative, bool differsNext,
             bool differsPrev, int32_t shadowOffset, int32_t borderWidth, const Rect& cell) {
  // Hardened: negative border widths and shadow offsets draw as none.
  const int32_t b = std::max(0, borderWidth);
  const int32_t d = std::max(0, shadowOffset);
  Composer c(glyph, colour, mask);
  if (!c.Usable() || c.Area().Empty()) return {};
  const int32_t x = cell.left + glyph.xOffset + CentringShift(glyph, cell.Width());
  const int32_t y = cell.top + glyph.yOffset;
  const std::vector<Bar> bars = BarsOf(glyph, cell, b, d, differsNext, differsPrev);
  Rect touched;
  auto touch = [&touched](const Rect& r) {
    if (!r.Empty()) touched = touched.Empty() ? r : touched.Union(r);
  };
  // Hardened: a glyph without coverage draws only its bars.
  const bool hasGlyph = !glyph.Empty();
  if (hasGlyph) touch({x, y, x + glyph.width + 2 * b + d, y + glyph.height + 2 * b + d});

  if (b == 0 && d == 0) {
    if (hasGlyph) c.Plain(x, y, clearFirst, textNative);
    for (const Bar& bar : bars) {
      c.FillBar(bar.bar, textNative);
      touch(bar.bar);
    }
    return touched.Intersect(c.Area());
  }
  if (hasGlyph && clearFirst) c.ClearMask(touched);
  if (d > 0) {
    if (hasGlyph) c.Dilate(x + b + d, y + b + d, b, true, shadowNative);
    for (const Bar& bar : bars) {
      const Rect shadow = (b > 0 ? bar.outline : bar.bar).Offset(d, d);
      c.FillBar(shadow, shadowNative);
      touch(shadow);
    }
  }
  if (b > 0) {
    if (hasGlyph) c.Dilate(x + b, y + b, b, false, borderNative);
    for (const Bar& bar : bars) {
      c.FillBar(bar.outline, borderNative);
      touch(bar.outline);
    }
    if (hasGlyph) c.GlyphOverBorder(x + b, y + b, borderNative, textNative);
  } else if (hasGlyph) {
    c.GlyphOver(x, y, textNative);
  }
  for (const Bar& bar : bars) {
    c.FillBar(bar.bar, textNative);
    touch(bar.bar);
  }
  return touched.Intersect(c.Area());
}

int32_t RubySize(int32_t textSize) {
  return std::max(1, textSize / 2);
}

int32_t RubyX(int32_t k, int32_t n, int32_t groupWidth, int32_t groupLeft, int32_t rubySize,
              bool doubleByte) {
  const int32_t back = doubleByte ? rubySize / 2 : rubySize / 4;
  // Hardened: a group without ruby characters places at its left edge instead of dividing by 0.
  if (n <= 0) return groupLeft - back;
  return RoundNearest((2 * int64_t{k} - 1) * groupWidth, 2 * int64_t{n}) + groupLeft - back;
}

}  // namespace kova
