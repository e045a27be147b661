/*
 * Holds a decoded picture as padded rows of packed pixels at 1 to 32 bits, with a 256-entry
 * palette used at 8 bits and fewer and an optional 8-bit alpha plane that is itself a surface.
 * SetSize sizes the rows and zeroes the pixels. GetPixel and SetPixel read and write single
 * pixels. The copy and blend methods first call ClipCopy to trim the source rectangle and the
 * destination position, then write into the rows. Crop, Resize and ConvertDepth build a new
 * surface, move the alpha plane into it and move it over this one.
 */
#include "gfx/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "common/error.h"
#include "gfx/packed_pixels.h"

namespace kova {

namespace {

// Ordered-dither cells for the opacity blend at 8 bits and fewer: bit 3 - x of row y.
constexpr uint8_t kDither[16][4] = {
    {0x8, 0x0, 0x0, 0x0}, {0x8, 0x0, 0x2, 0x0}, {0xA, 0x0, 0x2, 0x0}, {0xA, 0x0, 0xA, 0x0},
    {0xA, 0x4, 0xA, 0x0}, {0xA, 0x4, 0xA, 0x1}, {0xA, 0x5, 0xA, 0x1}, {0xA, 0x5, 0xA, 0x5},
    {0xE, 0x5, 0xA, 0x5}, {0xE, 0x5, 0xB, 0x5}, {0xF, 0x5, 0xB, 0x5}, {0xF, 0x5, 0xF, 0x5},
    {0xF, 0xD, 0xF, 0x5}, {0xF, 0xD, 0xF, 0x7}, {0xF, 0xF, 0xF, 0x7}, {0xF, 0xF, 0xF, 0xF},
};

// The pattern repeats every 4 pixels in both directions; level must be 0..15, and BlendOpacity
// passes only 0..14.
bool DitherCell(int level, int32_t x, int32_t y) {
  return (kDither[level][y & 3] >> (3 - (x & 3))) & 1;
}

// Red and blue are blended with one multiply because the 8-bit gap between them in 0xFF00FF holds
// each 16-bit product without carry. The top byte of the result is always 0. Example: a=128,
// destination channel 0, source channel 200 gives (200*128)>>8 = 100.
uint32_t Blend32(uint32_t d, uint32_t s, uint32_t a) {
  return ((((d & 0xFF00FF) * (255 - a) + a * (s & 0xFF00FF)) >> 8) & 0xFF00FF) |
         ((((d & 0xFF00) * (255 - a) + (s & 0xFF00) * a) >> 8) & 0xFF00);
}

// Squared distance over the three low bytes; the top byte is ignored. The maximum, 3*255*255 =
// 195075, fits in int.
int Dist(uint32_t a, uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 255) - static_cast<int>((b >> 16) & 255);
  int dg = static_cast<int>((a >> 8) & 255) - static_cast<int>((b >> 8) & 255);
  int db = static_cast<int>(a & 255) - static_cast<int>(b & 255);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

bool IsValidBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 ||
         bits == 32;
}

// Members start at their defaults and the assignment below then overwrites every one of them.
TDIBSurface::TDIBSurface(const TDIBSurface& other) {
  *this = other;
}

TDIBSurface& TDIBSurface::operator=(const TDIBSurface& other) {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  bits_ = other.bits_;
  pitch_ = other.pitch_;
  data_ = other.data_;
  palette_ = other.palette_;
  clip_ = other.clip_;
  // The alpha plane is copied deeply, because a unique_ptr cannot be shared.
  alpha_ = other.alpha_ ? std::make_unique<TDIBSurface>(*other.alpha_) : nullptr;
  return *this;
}

void TDIBSurface::SetSize(int32_t width, int32_t height, int bits) {
  if (!IsValidBitCount(bits)) throw Error("unsupported bit count " + std::to_string(bits));
  // Every check runs before any member changes, so a throw leaves the surface as it was. The pixel
  // count is multiplied in 64 bits so that two sides of up to 32768 cannot overflow.
  if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      int64_t{width} * height > kMaxPicturePixels)
    throw Error("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                " is too large");
  width_ = width;
  height_ = height;
  bits_ = bits;
  // Example: width 3 at 24 bits is 72 bits, rounded up to 96, so the pitch is 12 bytes.
  pitch_ = DibRowSize(width, bits);
  data_.assign(static_cast<size_t>(pitch_ * height), 0);
}

uint8_t* TDIBSurface::ScanLine(int32_t y) {
  if (y < 0 || y >= height_) throw Error("scan line " + std::to_string(y) + " out of range");
  // pitch_ is 64-bit, so the offset is computed without 32-bit overflow.
  return data_.data() + y * pitch_;
}
const uint8_t* TDIBSurface::ScanLine(int32_t y) const {
  // Reuses the bounds check of the non-const overload; nothing is written through the pointer.
  return const_cast<TDIBSurface*>(this)->ScanLine(y);
}

uint32_t TDIBSurface::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // Unlike ScanLine, an out-of-range position does not throw. SetPixel likewise drops writes
  // outside the surface.
  return ReadPixelAt(data_.data() + y * pitch_, x, bits_);
}

void TDIBSurface::SetPixel(int32_t x, int32_t y, uint32_t v) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  WritePixelAt(data_.data() + y * pitch_, x, bits_, v);
}

uint32_t TDIBSurface::RGBToNative(uint8_t r, uint8_t g, uint8_t b) const {
  switch (bits_) {
    case 1:
    case 4:
    case 8: {
      // At palette depths the result is the index of the nearest entry by squared RGB distance.
      // The search covers 2, 16 or 256 entries, stops at an exact match, and keeps the lower index
      // on a tie.
      const uint32_t rgb = (r << 16) | (g << 8) | b;
      const int n = 1 << bits_;
      int best = 0, bestDist = Dist(palette_[0], rgb);
      for (int i = 1; i < n && bestDist > 0; ++i) {
        int d = Dist(palette_[i], rgb);
        if (d < bestDist) {
          best = i;
          bestDist = d;
        }
      }
      return static_cast<uint32_t>(best);
    }
    case 15:
      // Example: r=255, g=128, b=0 gives 31<<10 | 16<<5 | 0 = 0x7E00.
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 16:
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default:
      // 24 and 32 bits both yield 0x00RRGGBB with a zero top byte.
      return (r << 16) | (g << 8) | b;
  }
}

uint32_t TDIBSurface::NativeToRGB(uint32_t v, bool expand) const {
  auto widen = [expand](uint32_t c, int bits) {
    uint32_t out = c << (8 - bits);
    // Example: the 5-bit channel 31 widens to 248, or to 255 with expand. Zero stays 0 either way,
    // so black remains black.
    if (expand && c != 0) out |= (1u << (8 - bits)) - 1;
    return out;
  };
  switch (bits_) {
    case 1:
    case 4:
    case 8:
      // Only the low byte selects the entry, so the index cannot leave the 256-entry palette.
      return palette_[v & 255] & 0xFFFFFF;
    case 15:
      return (widen((v >> 10) & 31, 5) << 16) | (widen((v >> 5) & 31, 5) << 8) | widen(v & 31, 5);
    case 16:
      return (widen((v >> 11) & 31, 5) << 16) | (widen((v >> 5) & 63, 6) << 8) | widen(v & 31, 5);
    default:
      return v & 0xFFFFFF;
  }
}

bool TDIBSurface::ClipCopy(int32_t x, int32_t y, const Rect& srIn, const TDIBSurface& src,
                           Span2& out) const {
  if (src.bits_ != bits_) throw Error("surfaces of different bit counts");
  // The source rectangle is first trimmed to the source surface, and the destination moves by the
  // same amount. Example: srIn.left=-2 and x=10 give sr.left=0 and dx=12.
  const Rect sr = srIn.Intersect(src.Bounds());
  if (sr.Empty()) return false;
  int64_t dx = int64_t{x} + (sr.left - srIn.left), dy = int64_t{y} + (sr.top - srIn.top);
  // An empty clip rectangle means the whole surface.
  Rect clip = clip_.Empty() ? Bounds() : clip_.Intersect(Bounds());
  // Positions are kept in 64 bits, so dx plus the width cannot overflow near the int32 limits.
  int64_t l = std::max<int64_t>(dx, clip.left), t = std::max<int64_t>(dy, clip.top);
  int64_t r = std::min<int64_t>(dx + sr.Width(), clip.right);
  int64_t b = std::min<int64_t>(dy + sr.Height(), clip.bottom);
  if (r <= l || b <= t) return false;
  out.dx = static_cast<int32_t>(l);
  out.dy = static_cast<int32_t>(t);
  // The source start moves by however far the destination was pushed in by the clip, so both
  // corners stay paired.
  out.sx = static_cast<int32_t>(sr.left + (l - dx));
  out.sy = static_cast<int32_t>(sr.top + (t - dy));
  out.w = static_cast<int32_t>(r - l);
  out.h = static_cast<int32_t>(b - t);
  return true;
}

void TDIBSurface::CopyKeyed(int32_t x, int32_t y, int64_t key, const Rect& sr,
                            const TDIBSurface& src) {
  Span2 s;
  if (!ClipCopy(x, y, sr, src, s)) return;
  const bool keyed = key >= 0;
  const uint32_t k = static_cast<uint32_t>(key);
  const int sb = StoreBits(bits_);
  // Without a key, depths of whole bytes are copied row by row. memmove keeps this correct when
  // src is this surface and the rows overlap.
  if (!keyed && sb >= 8) {
    const size_t bpp = static_cast<size_t>(sb / 8);
    for (int32_t j = 0; j < s.h; ++j)
      std::memmove(ScanLine(s.dy + j) + s.dx * bpp, src.ScanLine(s.sy + j) + s.sx * bpp, s.w * bpp);
    return;
  }
  // Keyed copies and 1- and 4-bit depths go pixel by pixel, because sub-byte pixels cannot be
  // moved with byte copies.
  for (int32_t j = 0; j < s.h; ++j) {
    for (int32_t i = 0; i < s.w; ++i) {
      uint32_t sp = src.GetPixel(s.sx + i, s.sy + j);
      if (bits_ == 1) {
        // A 1-bit destination changes only where the source bit differs from the key bit.
        if (keyed && sp == (k & 1)) continue;
      } else if (keyed && sp == k) {
        continue;
      }
      SetPixel(s.dx + i, s.dy + j, sp);
    }
  }
}

void TDIBSurface::BlendOpacity(int32_t x, int32_t y, int32_t a, int64_t key, const Rect& sr,
                               const TDIBSurface& src) {
  if (a == 0) return;
  int level = 0;
  // At palette depths opacity becomes one of 16 dither levels. Example: a=100 gives level 6, and
  // only pixels whose dither bit is set take the source value.
  if (bits_ <= 8 && a > 0) level = a / 16;
  // Full or negative opacity, and level 15 (a of 240 to 254) at palette depths, fall back to a
  // plain keyed copy.
  if (a > 254 || a < 0 || (bits_ <= 8 && level > 14)) return CopyKeyed(x, y, key, sr, src);
  Span2 s;
  if (!ClipCopy(x, y, sr, src, s)) return;
  const bool keyed = key >= 0;
  const uint32_t k = static_cast<uint32_t>(key);
  const uint32_t ua = static_cast<uint32_t>(a);
  for (int32_t j = 0; j < s.h; ++j) {
    const int32_t dy = s.dy + j;
    uint8_t* drow = ScanLine(dy);
    const uint8_t* srow = src.ScanLine(s.sy + j);
    for (int32_t i = 0; i < s.w; ++i) {
      const int32_t dx = s.dx + i;
      if (bits_ <= 8) {
        uint32_t sp = src.GetPixel(s.sx + i, s.sy + j);
        if (keyed && sp == k) continue;
        if (DitherCell(level, dx, dy)) SetPixel(dx, dy, sp);
      } else if (bits_ == 15 || bits_ == 16) {
        uint32_t sp = Load16(srow + 2 * (s.sx + i)), dp = Load16(drow + 2 * dx);
        if (keyed && sp == k) continue;
        // Each channel is blended where it sits inside the 16-bit word. The largest product,
        // 0xF800*255, still fits in 32 bits, and the mask drops the spill into lower channels.
        const uint32_t masks[3] = {bits_ == 15 ? 0x7C00u : 0xF800u, bits_ == 15 ? 0x03E0u : 0x07E0u,
                                   0x001Fu};
        uint32_t out = 0;
        for (uint32_t m : masks)
          out |= (((255 - ua) * (dp & m) + ua * (sp & m)) / 255) & m;
        Store16(drow + 2 * dx, out);
      } else if (bits_ == 24) {
        const uint8_t* sp = srow + 3 * (s.sx + i);
        uint8_t* dp = drow + 3 * dx;
        if (keyed && Load24(sp) == k) continue;
        for (int c = 0; c < 3; ++c)
          dp[c] = static_cast<uint8_t>(((255 - ua) * dp[c] + ua * sp[c]) / 255);
      } else {
        uint32_t sp = Load32(srow + 4 * (s.sx + i)), dp = Load32(drow + 4 * dx);
        if (keyed && sp == k) continue;
        // Blend32 zeroes the top byte, so a 32-bit destination loses its fourth byte here.
        Store32(drow + 4 * dx, Blend32(dp, sp, ua));
      }
    }
  }
}

void TDIBSurface::BlendAlphaPlane(int32_t x, int32_t y, int32_t a, const Rect& sr,
                                  const TDIBSurface& src) {
  const TDIBSurface* plane = src.AlphaPlane();
  // Without an alpha plane this is an unkeyed opacity blend.
  if (!plane) return BlendOpacity(x, y, a, -1, sr, src);
  Span2 s;
  if (!ClipCopy(x, y, sr, src, s)) return;
  const uint32_t ua = static_cast<uint32_t>(std::clamp(a, 0, 255));
  for (int32_t j = 0; j < s.h; ++j) {
    uint8_t* drow = ScanLine(s.dy + j);
    const uint8_t* srow = src.ScanLine(s.sy + j);
    // The plane is read as one byte per pixel at the source's x. CreateAlphaPlane makes it 8 bits
    // and the size of its surface.
    const uint8_t* arow = plane->ScanLine(s.sy + j);
    for (int32_t i = 0; i < s.w; ++i) {
      const int32_t sx = s.sx + i, dx = s.dx + i;
      const uint32_t c = arow[sx];
      if (bits_ <= 8) {
        // Palette depths cannot blend, so per-pixel alpha is a threshold at 128 and the overall
        // opacity a is not used.
        if (c >= 128) SetPixel(dx, s.dy + j, src.GetPixel(sx, s.sy + j));
      } else if (bits_ == 15 || bits_ == 16) {
        // At 15, 16 and 32 bits only the plane's value c weighs the blend; a is not used.
        if (c == 0) continue;
        uint32_t sp = Load16(srow + 2 * sx), dp = Load16(drow + 2 * dx);
        if (c == 255) {
          Store16(drow + 2 * dx, sp);
          continue;
        }
        const uint32_t masks[3] = {bits_ == 15 ? 0x7C00u : 0xF800u, bits_ == 15 ? 0x03E0u : 0x07E0u,
                                   0x001Fu};
        uint32_t out = 0;
        for (uint32_t m : masks)
          out |= ((((dp & m) * (255 - c)) + c * (sp & m)) >> 8) & m;
        Store16(drow + 2 * dx, out);
      } else if (bits_ == 24) {
        const uint8_t* sp = srow + 3 * sx;
        uint8_t* dp = drow + 3 * dx;
        if (ua == 255) {
          if (c == 0) continue;
          if (c == 255) {
            std::memcpy(dp, sp, 3);
            continue;
          }
          for (int k = 0; k < 3; ++k)
            dp[k] = static_cast<uint8_t>((sp[k] * c + dp[k] * (255 - c)) >> 8);
        } else {
          // The plane's value is scaled by the overall opacity: c2 = ua*c>>8. Example: ua=128 and
          // c=200 give c2=100. The skip covers the case where c2 would be 0.
          if (ua * c < 256) continue;
          const uint32_t c2 = ua * c >> 8;
          const uint32_t d = Load24(dp), sv = Load24(sp);
          // t blends the first and third bytes in one multiply, and g the middle byte. dp[0] takes
          // bits 8 to 15 of t and dp[2] takes bits 24 to 31, which drops the 8-bit scale.
          const uint32_t t = (d & 0xFF00FF) * (255 - c2) + c2 * (sv & 0xFF00FF);
          const uint32_t g = ((d & 0xFF00) * (255 - c2) + (sv & 0xFF00) * c2) >> 16;
          dp[0] = static_cast<uint8_t>(t >> 8);
          dp[1] = static_cast<uint8_t>(g);
          dp[2] = static_cast<uint8_t>(t >> 24);
        }
      } else {
        if (c == 0) continue;
        uint32_t sp = Load32(srow + 4 * sx);
        if (c == 255) {
          Store32(drow + 4 * dx, sp);
          continue;
        }
        Store32(drow + 4 * dx, Blend32(Load32(drow + 4 * dx), sp, c));
      }
    }
  }
}

void TDIBSurface::FillRect(const Rect& rIn, uint32_t value) {
  // Trimmed to the surface only; the clip rectangle is not applied. value is a native pixel value.
  const Rect r = rIn.Intersect(Bounds());
  if (r.Empty()) return;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      SetPixel(x, y, value);
}

void TDIBSurface::Crop(const Rect& rIn) {
  const Rect r = rIn.Intersect(Bounds());
  TDIBSurface out;
  // The palette is set before SetSize, which keeps it, so palette pictures keep their colours.
  out.palette_ = palette_;
  out.SetSize(std::max(0, r.Width()), std::max(0, r.Height()), bits_);
  // The new surface has no clip rectangle, so CopyRect copies the whole trimmed area.
  if (!r.Empty()) out.CopyRect(0, 0, r, *this);
  if (alpha_) {
    // The alpha plane is cropped with the same rectangle, so it keeps matching the pixels. The
    // clip rectangle is not carried over.
    alpha_->Crop(r);
    out.alpha_ = std::move(alpha_);
  }
  *this = std::move(out);
}

Rect TDIBSurface::BoundingBox(int64_t v) const {
  if (v < 0) return Bounds();
  // v is compared with native pixel values, not with RGB.
  const uint32_t uv = static_cast<uint32_t>(v);
  auto rowAll = [&](int32_t y, int32_t l, int32_t r) {
    for (int32_t x = l; x < r; ++x)
      if (GetPixel(x, y) != uv) return false;
    return true;
  };
  auto colAll = [&](int32_t x, int32_t t, int32_t b) {
    for (int32_t y = t; y < b; ++y)
      if (GetPixel(x, y) != uv) return false;
    return true;
  };
  // The edges shrink in order: top, bottom, left, right. Each later pass scans only what is left.
  // Example: a 4x4 surface that equals v except at (1,2) ends with left 1, top 2, right 2, bottom
  // 3.
  Rect r = Bounds();
  while (r.top < r.bottom && rowAll(r.top, r.left, r.right))
    ++r.top;
  while (r.bottom > r.top && rowAll(r.bottom - 1, r.left, r.right))
    --r.bottom;
  while (r.left < r.right && colAll(r.left, r.top, r.bottom))
    ++r.left;
  while (r.right > r.left && colAll(r.right - 1, r.top, r.bottom))
    --r.right;
  if (r.Empty()) return {};
  return r;
}

void TDIBSurface::Resize(int32_t width, int32_t height, int64_t key, bool smooth) {
  // Same size is a no-op whatever key and smooth are.
  if (width == width_ && height == height_) return;
  // The alpha plane is resized without a key, so its values are averaged like colours.
  if (alpha_) alpha_->Resize(width, height, -1, smooth);
  TDIBSurface out;
  out.palette_ = palette_;
  if (!smooth || Empty()) {
    out.SetSize(width, height, bits_);
    if (!Empty())
      for (int32_t y = 0; y < height; ++y) {
        // Nearest neighbour: the source coordinate is scaled in 64 bits. Example: 4 wide to 2 wide
        // maps x=1 to 1*4/2 = 2.
        const int32_t sy = static_cast<int32_t>(int64_t{y} * height_ / height);
        for (int32_t x = 0; x < width; ++x)
          out.SetPixel(x, y, GetPixel(static_cast<int32_t>(int64_t{x} * width_ / width), sy));
      }
  } else {
    // Smooth resizing works on a 24-bit copy without alpha. key24 is converted using this
    // surface's depth, before any change.
    TDIBSurface old = *this;
    old.alpha_.reset();
    old.ConvertDepth(24);
    const uint32_t key24 = key >= 0 ? NativeToRGB(static_cast<uint32_t>(key)) : 0;
    out.SetSize(width, height, 24);
    const double rx = double(width) / width_, ry = double(height) / height_;
    // If either side grows, the whole picture is sampled bilinearly: the four weights sum to 1,
    // and each channel is rounded and capped at 255.
    if (width > width_ || height > height_) {
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const double fxs = x / rx, fys = y / ry;
          const int32_t ix = static_cast<int32_t>(fxs), iy = static_cast<int32_t>(fys);
          const double fx = fxs - ix, fy = fys - iy;
          const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
          const uint32_t p[4] = {old.GetPixel(ix, iy), old.GetPixel(ix + 1, iy),
                                 old.GetPixel(ix, iy + 1), old.GetPixel(ix + 1, iy + 1)};
          uint32_t v = 0;
          for (int sh = 0; sh < 24; sh += 8) {
            double sum = 0;
            for (int n = 0; n < 4; ++n)
              sum += w[n] * ((p[n] >> sh) & 255);
            v |= static_cast<uint32_t>(std::min(255L, std::lround(sum))) << sh;
          }
          out.SetPixel(x, y, v);
        }
    } else {
      // Otherwise each output pixel averages the source box [x0,x1) by [y0,y1), skipping pixels
      // equal to the key.
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const int32_t x0 = static_cast<int32_t>(x / rx), x1 = static_cast<int32_t>((x + 1) / rx);
          const int32_t y0 = static_cast<int32_t>(y / ry), y1 = static_cast<int32_t>((y + 1) / ry);
          uint64_t sum[3] = {0, 0, 0}, n = 0;
          for (int32_t sy = y0; sy < y1; ++sy)
            for (int32_t sx = x0; sx < x1; ++sx) {
              uint32_t p = old.GetPixel(sx, sy);
              if (key >= 0 && p == key24) continue;
              for (int c = 0; c < 3; ++c)
                sum[c] += (p >> (8 * c)) & 255;
              ++n;
            }
          uint32_t v = key24;
          // Rounded to nearest: a sum of 5 over 2 pixels gives (10+2)/4 = 3. A box with no counted
          // pixels takes key24, which is 0 when there is no key.
          if (n)
            v = static_cast<uint32_t>((sum[0] * 2 + n) / (2 * n)) |
                static_cast<uint32_t>((sum[1] * 2 + n) / (2 * n)) << 8 |
                static_cast<uint32_t>((sum[2] * 2 + n) / (2 * n)) << 16;
          out.SetPixel(x, y, v);
        }
    }
    // The 24-bit result is converted back to the surface's depth.
    if (bits_ != 24) {
      if (bits_ <= 8) out.palette_ = palette_;
      out.ConvertDepth(bits_);
      if (bits_ <= 8) out.palette_ = palette_;
    }
  }
  out.alpha_ = std::move(alpha_);
  // The new surface gets no clip rectangle.
  out.clip_ = {};
  *this = std::move(out);
}

void TDIBSurface::ConvertDepth(int bits) {
  if (!IsValidBitCount(bits)) throw Error("unsupported bit count " + std::to_string(bits));
  if (bits == bits_) return;
  TDIBSurface out;
  out.SetSize(width_, height_, bits);
  if (bits <= 8) {
    // The palette: the old one when it has room, else the picture's own colours when few,
    // else a fixed spread of colours.
    const int n = 1 << bits;
    // Moving from a palette depth to an equal or larger one keeps the palette, because every old
    // index is still in range.
    if (bits_ <= 8 && bits_ <= bits) {
      out.palette_ = palette_;
    } else {
      std::vector<uint32_t> seen;
      bool few = true;
      // The break leaves only the inner loop; few then stops the outer loop. The linear search
      // stops once n+1 distinct colours are found.
      for (int32_t y = 0; y < height_ && few; ++y)
        for (int32_t x = 0; x < width_; ++x) {
          uint32_t c = NativeToRGB(GetPixel(x, y));
          if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
          if (static_cast<int>(seen.size()) == n) {
            few = false;
            break;
          }
          seen.push_back(c);
        }
      out.palette_.fill(0);
      if (few) {
        std::copy(seen.begin(), seen.end(), out.palette_.begin());
      } else if (bits == 8) {
        int i = 0;
        // A 6x6x6 colour cube in steps of 51 (0 to 255) fills entries 0 to 215.
        for (int r = 0; r < 6; ++r)
          for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
              out.palette_[i++] = (r * 51) << 16 | (g * 51) << 8 | b * 51;
        // The other 40 entries form a grey ramp: k*255/39 goes from 0 at k=0 to 255 at k=39.
        for (int k = 0; i < 256; ++i, ++k)
          out.palette_[i] = 0x010101u * (k * 255 / 39);
      } else if (bits == 4) {
        static constexpr uint32_t kVga[16] = {
            0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
            0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        std::copy(std::begin(kVga), std::end(kVga), out.palette_.begin());
      } else {
        // fill(0) has already made entry 0 black.
        out.palette_[1] = 0xFFFFFF;
      }
    }
    // The memo caches the nearest-entry search, so each distinct colour is searched once.
    std::unordered_map<uint32_t, uint32_t> memo;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint32_t c = NativeToRGB(GetPixel(x, y));
        auto it = memo.find(c);
        if (it == memo.end()) it = memo.emplace(c, out.RGBToNative(c)).first;
        out.SetPixel(x, y, it->second);
      }
  } else {
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint32_t v = out.RGBToNative(NativeToRGB(GetPixel(x, y)));
        // Converted 32-bit pixels get a top byte of 0xFF.
        if (bits == 32) v |= 0xFF000000u;
        out.SetPixel(x, y, v);
      }
  }
  out.alpha_ = std::move(alpha_);
  // Unlike Crop and Resize, a depth change keeps the clip rectangle and the alpha plane.
  out.clip_ = clip_;
  *this = std::move(out);
}

TDIBSurface& TDIBSurface::CreateAlphaPlane() {
  // A plane of the wrong size or depth is replaced by a new plane of zeroes, discarding its
  // values.
  if (!alpha_ || alpha_->width_ != width_ || alpha_->height_ != height_ || alpha_->bits_ != 8)
    alpha_ = std::make_unique<TDIBSurface>(width_, height_, 8);
  return *alpha_;
}

void TDIBSurface::CopyAlphaFrom(const TDIBSurface& plane) {
  TDIBSurface& a = CreateAlphaPlane();
  // Only the overlap is copied; any rows and columns beyond it keep their values.
  const int32_t h = std::min(height_, plane.height_);
  const int32_t w = std::min(width_, plane.width_);
  if (w <= 0) return;  // rows of an empty picture have no storage to copy from
  for (int32_t y = 0; y < h; ++y) {
    if (plane.bits_ == 8) {
      std::memcpy(a.ScanLine(y), plane.ScanLine(y), static_cast<size_t>(w));
    } else {
      for (int32_t x = 0; x < w; ++x)
        a.SetPixel(x, y, plane.GetPixel(x, y) & 255);
    }
  }
}

void TDIBSurface::FillAlphaOpaque() {
  TDIBSurface& a = CreateAlphaPlane();
  // The fill covers the whole buffer, row padding included.
  std::fill(a.data_.begin(), a.data_.end(), uint8_t{255});
}

}  // namespace kova
