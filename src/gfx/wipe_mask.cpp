/*
 * Builds 8-bit masks that choose, pixel by pixel, between the outgoing and incoming pictures, and
 * composes the target from them. TWipeMask::DrawStep prepares once, sizing the mask to the screen
 * width and to max(MaskHeight(), 1) rows. On each step it asks the subclass's UpdateMask to
 * rewrite the mask for the current progress, and composes only when that returns true. Compose
 * reads mask row y % height, so a mask shorter than the screen repeats down it. The shape fills
 * (disc, sector, rectangle) are shared by the wipe kinds, and RegisterMaskWipes binds each kind to
 * its number.
 */
#include "gfx/wipe_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "common/nx_random.h"
#include "gfx/pixel_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kova {

namespace {

constexpr double kPi = std::numbers::pi;

// a * t / d truncated, without overflow for any 32-bit operands.
int64_t MulDiv(int64_t a, int64_t t, int64_t d) {
  // The 128-bit product keeps values such as 2^31 * 2^31 exact before dividing; d must not be
  // zero, and the quotient truncates toward zero.
  return static_cast<int64_t>(static_cast<__int128>(a) * t / d);
}

// min(255, e * 255 / soft): the level of a step e past its start with a soft edge of soft steps.
uint8_t Level(int64_t e, int64_t soft) {
  // soft must be positive. Example: soft 30 and e 15 give 3825 / 30 = 127; any e of 30 or more
  // gives 255. With soft 1, e = 0 gives 0 and any larger e gives 255.
  return static_cast<uint8_t>(std::min<int64_t>(255, MulDiv(e, 255, soft)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The mask and its shapes

void WipeMaskBits::Resize(int32_t width, int32_t height) {
  // Negative sizes become zero; assign then zeroes every byte, so each Resize also clears the
  // mask.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  bits_.assign(static_cast<size_t>(width_) * height_, 0);
}

void WipeMaskBits::Fill(uint8_t v) {
  std::fill(bits_.begin(), bits_.end(), v);
}

void WipeMaskBits::FillRect(const Rect& r, uint8_t v) {
  // Clips the rectangle to the mask, so partly outside or inverted rectangles fill only their
  // visible part, or nothing.
  const int32_t l = std::max(r.left, 0), t = std::max(r.top, 0);
  const int32_t rr = std::min(r.right, width_), b = std::min(r.bottom, height_);
  if (l >= rr) return;
  for (int32_t y = t; y < b; ++y)
    std::fill(Row(y) + l, Row(y) + rr, v);
}

void FillDisc(WipeMaskBits& mask, double cx, double cy, double r, uint8_t v) {
  // The negated test also rejects a NaN radius.
  if (!(r > 0)) return;
  for (int32_t y = 0; y < mask.Height(); ++y) {
    // Distances run from pixel centres, so row y is tested at y + 0.5.
    const double dy = y + 0.5 - cy;
    const double span2 = r * r - dy * dy;
    if (span2 < 0) continue;
    // Centres x + 0.5 within cx +- span.
    const double span = std::sqrt(span2);
    // Example cx = 10, span = 3: first = ceil(6.5) = 7 and last = floor(12.5) = 12, whose centres
    // 7.5 .. 12.5 lie within 7 .. 13.
    const double first = std::ceil(cx - span - 0.5), last = std::floor(cx + span - 0.5);
    const auto x0 = static_cast<int32_t>(std::max(first, 0.0));
    // After clamping to the mask, a row whose span lies wholly outside has x0 > x1 and is skipped.
    const auto x1 = static_cast<int32_t>(std::min(last, mask.Width() - 1.0));
    if (x0 <= x1) std::fill(mask.Row(y) + x0, mask.Row(y) + x1 + 1, v);
  }
}

namespace {

// The tests of one pixel centre against a sector: within the radius, clockwise of the start
// direction, anticlockwise of the end direction. The span search and the pixel-by-pixel fill
// evaluate exactly these expressions, so both fill the same pixels.
struct SectorTests {
  // u0 and u1 are unit vectors along the start and end angles; wide marks a sweep over half a
  // turn, where the two half-plane tests are joined by "or" instead of "and".
  SectorTests(double cx, double cy, double r, double a0, double a1)
      : cx(cx),
        cy(cy),
        r2(r * r),
        u0x(std::cos(a0)),
        u0y(std::sin(a0)),
        u1x(std::cos(a1)),
        u1y(std::sin(a1)),
        wide(a1 - a0 > kPi) {}
  double Px(int32_t x) const { return x + 0.5 - cx; }
  double Py(int32_t y) const { return y + 0.5 - cy; }
  // Written as "not greater" so centres exactly on the circle count as inside.
  bool InDisc(double px, double py) const { return !(px * px + py * py > r2); }
  // Both direction tests are cross products with the pixel's offset; a zero result (on the
  // boundary line) counts as inside.
  bool After0(double px, double py) const { return u0x * py - u0y * px >= 0; }
  bool Before1(double px, double py) const { return px * u1y - py * u1x >= 0; }
  // Inside the sweep from u0 to u1: clockwise of u0 and anticlockwise of u1 (both at most half
  // a turn), or, for a wider sweep, not strictly inside the sweep from u1 back to u0.
  bool InSweep(double px, double py) const {
    const bool a = After0(px, py), b = Before1(px, py);
    return wide ? (a || b) : (a && b);
  }
  double cx, cy, r2, u0x, u0y, u1x, u1y;
  bool wide;
};

// The first x of [lo, hi) where `pred` holds, for a pred that is false and then true over the
// range (hi when it never holds).
template <typename Pred>
int32_t FirstTrue(int32_t lo, int32_t hi, Pred pred) {
  while (lo < hi) {
    // Written this way so lo + hi cannot overflow.
    const int32_t mid = lo + (hi - lo) / 2;
    if (pred(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The part of [lo, hi) where a test that is linear in x with slope `slope` holds: a half line
// (or all, or nothing, for a flat test).
template <typename Pred>
std::pair<int32_t, int32_t> HalfLine(int32_t lo, int32_t hi, double slope, Pred pred) {
  // After0 changes along a row at rate -u0y, and Before1 at rate u1y, because px = x + 0.5 - cx.
  // The sign of that rate says whether the true part is the right or the left end of the range.
  if (lo >= hi) return {lo, lo};
  if (slope > 0) return {FirstTrue(lo, hi, pred), hi};
  // A falling test holds from lo up to its first failure.
  if (slope < 0) return {lo, FirstTrue(lo, hi, [&](int32_t x) { return !pred(x); })};
  // A flat test has the same value at every x, so testing lo decides the whole range.
  return pred(lo) ? std::pair{lo, hi} : std::pair{lo, lo};
}

void FillSpan(uint8_t* row, std::pair<int32_t, int32_t> span, uint8_t v) {
  if (span.first < span.second) std::fill(row + span.first, row + span.second, v);
}

}  // namespace

void FillSectorByPixels(WipeMaskBits& mask, double cx, double cy, double r, double a0, double a1,
                        uint8_t v) {
  // An empty, backward or NaN sweep, or a radius that is not positive, fills nothing.
  if (!(a1 - a0 > 0) || !(r > 0)) return;
  // A full turn or more is the whole disc, which FillDisc fills row by row directly.
  if (a1 - a0 >= 2 * kPi) {
    FillDisc(mask, cx, cy, r, v);
    return;
  }
  // The per-pixel form is the reference that FillSector must match pixel for pixel.
  const SectorTests t(cx, cy, r, a0, a1);
  for (int32_t y = 0; y < mask.Height(); ++y) {
    const double py = t.Py(y);
    uint8_t* row = mask.Row(y);
    for (int32_t x = 0; x < mask.Width(); ++x) {
      const double px = t.Px(x);
      if (t.InDisc(px, py) && t.InSweep(px, py)) row[x] = v;
    }
  }
}

void FillSector(WipeMaskBits& mask, double cx, double cy, double r, double a0, double a1,
                uint8_t v) {
  if (!(a1 - a0 > 0) || !(r > 0)) return;
  if (a1 - a0 >= 2 * kPi) {
    FillDisc(mask, cx, cy, r, v);
    return;
  }
  // Along a row every test is monotone on each side of the centre (the disc) or throughout (the
  // two directions), so each row is at most two spans found by binary search.
  const SectorTests t(cx, cy, r, a0, a1);
  const int32_t w = mask.Width();
  // The last column whose centre lies left of (or on) the centre, within -1 .. w - 1.
  const auto mid = static_cast<int32_t>(std::clamp(std::floor(cx - 0.5), -1.0, w - 1.0));
  for (int32_t y = 0; y < mask.Height(); ++y) {
    const double py = t.Py(y);
    const auto inDisc = [&](int32_t x) { return t.InDisc(t.Px(x), py); };
    // Left of the centre the disc test is false and then true, and right of it true and then
    // false. So [left, right) is the row's chord of the disc.
    const int32_t left = FirstTrue(0, mid + 1, inDisc);
    const int32_t right = FirstTrue(mid + 1, w, [&](int32_t x) { return !inDisc(x); });
    const auto a = HalfLine(left, right, -t.u0y, [&](int32_t x) { return t.After0(t.Px(x), py); });
    const auto b = HalfLine(left, right, t.u1y, [&](int32_t x) { return t.Before1(t.Px(x), py); });
    uint8_t* row = mask.Row(y);
    // A wide sweep is the union of the two half lines inside the chord; pixels in both are simply
    // written twice.
    if (t.wide) {
      FillSpan(row, a, v);
      FillSpan(row, b, v);
    } else {
      // A narrow sweep is their intersection, empty when the larger start passes the smaller end.
      FillSpan(row, {std::max(a.first, b.first), std::min(a.second, b.second)}, v);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Composition

namespace {

// Blending one channel at a time under these masks keeps each product within 32 bits: 0xFF0000 *
// 255 = 0xFE010000. The top byte is dropped from blended pixels.
constexpr uint32_t kChannels[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};

void ComposePlain(uint32_t* d, const uint32_t* out, const uint32_t* in, const uint8_t* m, int n,
                  bool binary) {
  for (int i = 0; i < n; ++i) {
    const uint32_t c = m[i];
    if (binary) {
      // In binary mode any nonzero mask value takes the incoming pixel.
      d[i] = c != 0 ? in[i] : out[i];
    } else if (c == 0) {
      d[i] = out[i];
    } else if (c == 255) {
      d[i] = in[i];
    } else {
      uint32_t v = 0;
      for (uint32_t ch : kChannels)
        v |= (((in[i] & ch) * c + (out[i] & ch) * (255 - c)) >> 8) & ch;
      d[i] = v;
    }
  }
}

#if defined(__SSE2__)
void ComposeSse2(uint32_t* d, const uint32_t* out, const uint32_t* in, const uint8_t* m, int n,
                 bool binary) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi32(255);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i k255 = _mm_set1_epi16(255);
  int i = 0;
  // Four pixels per iteration. The four mask bytes are widened to 32-bit lanes to compare them
  // with 0 and 255, and to 16-bit lanes for the multiplies.
  for (; i + 4 <= n; i += 4) {
    int32_t mm;
    std::memcpy(&mm, m + i, 4);
    const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(mm), zero);  // c0..c3 as u16
    const __m128i c32 = _mm_unpacklo_epi16(c16, zero);
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i is0 = _mm_cmpeq_epi32(c32, zero);
    __m128i r;
    if (binary) {
      r = _mm_or_si128(_mm_and_si128(is0, o), _mm_andnot_si128(is0, s));
    } else {
      const __m128i cc = _mm_unpacklo_epi16(c16, c16);  // c0 c0 c1 c1 c2 c2 c3 c3
      // cLo repeats pixels 0 and 1's mask values over their eight channel lanes, and cHi those of
      // pixels 2 and 3.
      const __m128i cLo = _mm_unpacklo_epi32(cc, cc), cHi = _mm_unpackhi_epi32(cc, cc);
      const auto blend = [&](__m128i s16, __m128i o16, __m128i c) {
        // Each 16-bit sum is at most 255 * 255 = 65025, so it fits an unsigned 16-bit lane. The
        // logical shift then matches ComposePlain's >> 8.
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(s16, c), _mm_mullo_epi16(o16, _mm_sub_epi16(k255, c))),
            8);
      };
      const __m128i lo = blend(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(o, zero), cLo);
      const __m128i hi = blend(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(o, zero), cHi);
      // Clears the top byte, as the channel masks do in ComposePlain.
      const __m128i mixed = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
      const __m128i is255 = _mm_cmpeq_epi32(c32, full);
      const __m128i ends = _mm_or_si128(is0, is255);
      // Lanes with mask 0 or 255 take the outgoing or incoming pixel unchanged, as in
      // ComposePlain.
      r = _mm_or_si128(_mm_andnot_si128(ends, mixed),
                       _mm_or_si128(_mm_and_si128(is0, o), _mm_and_si128(is255, s)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
  }
  // The last n % 4 pixels go through the plain loop, which gives the same values.
  ComposePlain(d + i, out + i, in + i, m + i, n - i, binary);
}
#endif

}  // namespace

MaskComposeRow MaskComposePlain() {
  return ComposePlain;
}

// Null when the build has no SSE2; Compose then uses the plain row.
MaskComposeRow MaskComposeSse2() {
#if defined(__SSE2__)
  return ComposeSse2;
#else
  return nullptr;
#endif
}

void TWipeMask::SetParameter(int index, int32_t v) {
  // Even indices are raised to at least 2 and odd ones to at least 1. Example: setting 0 at index
  // 0 stores 2, and at index 1 stores 1; the odd value is the soft edge that Level divides by.
  TCustomWipe::SetParameter(index, std::max(v, (index & 1) == 0 ? 2 : 1));
}

int32_t TWipeMask::MaskHeight() const {
  // The full screen height by default; kinds whose pattern repeats return fewer rows, which
  // Compose tiles.
  return H();
}

void TWipeMask::Prepare() {
  prepared_ = true;
  // At least one row, so the y % mh in Compose never divides by zero.
  mask_.Resize(W(), std::max(MaskHeight(), 1));
}

void TWipeMask::DrawStep() {
  // Prepare runs on the first step if the player has not called it.
  if (!prepared_) Prepare();
  // A mask that did not change leaves the target as it is.
  if (!UpdateMask()) return;
  Compose();
}

void TWipeMask::Compose() {
  TCustomDIBX& t = *target_;
  const int32_t w = W(), h = H(), mh = mask_.Height();
  if (mask_.Width() < w || mh < 1) return;
  auto& out = const_cast<TCustomDIBX&>(*outgoing_);
  auto& in = const_cast<TCustomDIBX&>(*incoming_);
  // The sources must cover the screen and share the target's bit depth; otherwise the step draws
  // nothing.
  const bool sameShape = out.Width() >= w && out.Height() >= h && in.Width() >= w &&
                         in.Height() >= h && out.BitCount() == t.BitCount() &&
                         in.BitCount() == t.BitCount();
  if (!sameShape) return;
  // Each lock is tried only after the previous one succeeded, and only for 32-bit targets.
  // Anything else takes the per-pixel path below, and the unlocks release only what was locked, in
  // reverse order.
  uint8_t* tb = t.BitCount() == 32 ? t.Lock(0, 0) : nullptr;
  uint8_t* ob = tb ? out.Lock(0, 0) : nullptr;
  uint8_t* ib = ob ? in.Lock(0, 0) : nullptr;
  if (ib) {
    const MaskComposeRow row =
        SimdInUse() && MaskComposeSse2() ? MaskComposeSse2() : MaskComposePlain();
    for (int32_t y = 0; y < h; ++y)
      row(reinterpret_cast<uint32_t*>(tb + y * t.Pitch()),
          reinterpret_cast<const uint32_t*>(ob + y * out.Pitch()),
          reinterpret_cast<const uint32_t*>(ib + y * in.Pitch()), mask_.Row(y % mh), w,
          binary_ != 0);
  } else {
    // Hardened: palette pictures cannot be blended per channel, so a pixel takes the incoming
    // picture where its mask value is at least 128 (any nonzero value when binary).
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t c = mask_.At(x, y % mh);
        const bool takeIn = binary_ ? c != 0 : c >= 128;
        t.SetPixel(x, y, takeIn ? in.GetPixel(x, y) : out.GetPixel(x, y));
      }
  }
  if (ib) in.Unlock();
  if (ob) out.Unlock();
  if (tb) t.Unlock();
}

// ---------------------------------------------------------------------------------------------
// Blinds and curtains

namespace {

// Stripes of period p0 open one after another, each with a soft edge of p1 steps.
class TWipeBlind : public TWipeMask {
 public:
  explicit TWipeBlind(bool vertical) : vertical_(vertical) {}

 protected:
  int32_t MaskHeight() const override {
    // Rows past the screen never show, so a longer period does not make the mask taller.
    return vertical_ ? std::min(std::max(params_[0], 2), H()) : 1;
  }
  bool UpdateMask() override {
    const int64_t p0 = params_[0], p1 = params_[1];
    // A line of phase ph opens from b = 2 * ph and needs p1 more steps to be full, so b runs to 2
    // * (p0 - 1) + p1. Example with the defaults p0 = 20, p1 = 1: b ends at 39, and phase 19 then
    // gets Level(1, 1) = 255.
    const int64_t b = MulDiv(p1 + 2 * p0 - 2, progress, duration);
    if (b == lastValue_) return false;
    lastValue_ = b;
    // A soft edge under 2 steps is drawn hard.
    binary_ = static_cast<uint8_t>(p1 < 2);
    const int32_t n = vertical_ ? mask_.Height() : mask_.Width();
    for (int32_t i = 0; i < n; ++i) {
      const int64_t phase = i % p0;
      // Reverse opens each period from its other end.
      const int64_t e = 2 * (reverse_ ? p0 - phase - 1 : phase);
      SetLine(vertical_, i, b < e ? 0 : Level(b - e, p1));
    }
    return true;
  }

 private:
  bool vertical_;
};

// Groups of p0 lines open in a wave across the screen.
class TWipeCurtain : public TWipeMask {
 public:
  explicit TWipeCurtain(bool vertical) : vertical_(vertical) {}
  void SetParameter(int index, int32_t v) override {
    // Both parameters are floored at 1, so a group may be a single line.
    TCustomWipe::SetParameter(index, std::max(v, 1));
  }

 protected:
  // Group starts do not repeat down the screen, so a vertical curtain needs a mask row for every
  // screen row.
  int32_t MaskHeight() const override { return vertical_ ? H() : 1; }
  bool UpdateMask() override {
    const int64_t p0 = params_[0], p1 = params_[1];
    const int64_t n = vertical_ ? H() : W();
    const int64_t b = MulDiv(((n + p0 - 1) / p0 + p0 - 2) * 16 + p1, progress, duration);
    if (b == lastValue_) return false;
    lastValue_ = b;
    binary_ = static_cast<uint8_t>(p1 < 2);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t j = reverse_ ? n - i - 1 : i;
      const int64_t g = (j / p0 + j % p0) * 16;
      SetLine(vertical_, static_cast<int32_t>(i), b < g ? 0 : Level(b - g, p1));
    }
    return true;
  }

 private:
  bool vertical_;
};

// ---------------------------------------------------------------------------------------------
// Grids: p0-sided cells open as growing squares in order of their distance from a corner or side.

enum class GridOrder { kCorner, kColumns, kRows };

class TWipeGrid : public TWipeMask {
 public:
  explicit TWipeGrid(GridOrder order) : order_(order) {}

 protected:
  // In column order every row of cells is the same, so a single cell height of mask rows, tiled by
  // Compose, is enough.
  int32_t MaskHeight() const override {
    return order_ == GridOrder::kColumns ? std::min(std::max(params_[0], 2), H()) : H();
  }
  bool UpdateMask() override {
    const int64_t p0 = params_[0], p1 = params_[1];
    // Counts round up, so partial cells at the right and bottom edges open too.
    const int64_t nx = (mask_.Width() + p0 - 1) / p0, ny = (mask_.Height() + p0 - 1) / p0;
    int64_t spread = 0;
    switch (order_) {
      case GridOrder::kColumns:
        spread = nx * 4;
        break;
      case GridOrder::kRows:
        spread = ny * 4;
        break;
      case GridOrder::kCorner:
        spread = Round(std::hypot(static_cast<double>(ny - 1), static_cast<double>(nx - 1))) * 4;
        break;
    }
    // Example, column order, defaults p0 = 80, p1 = 30, width 640: nx = 8, spread 32, b ends at
    // 58. The last column, at distance 7, then has e = 58 - 28 = 30 and opens fully.
    const int64_t b = MulDiv(p1 + spread - 4, progress, duration);
    if (b == lastValue_) return false;
    lastValue_ = b;
    binary_ = static_cast<uint8_t>(p1 < 2);
    // The mask is redrawn from zero on each change.
    mask_.Fill(0);
    for (int64_t cy = 0; cy < ny; ++cy)
      for (int64_t cx = 0; cx < nx; ++cx) {
        const int64_t e = b - 4 * Distance(cx, cy, nx, ny);
        if (e < 0) continue;
        const uint8_t level = Level(e, p1);
        // The square grows as p0 * e / p1 until it fills the cell, and stays centred in it.
        // Example p0 = 80, p1 = 30, e = 15: side 40 at offset 20, level 127.
        const int64_t side = std::min(p0, MulDiv(p0, e, p1));
        if (level == 0 || side <= 0) continue;
        const int64_t x = cx * p0 + (p0 - side) / 2, y = cy * p0 + (p0 - side) / 2;
        // Edge cells can reach past the mask, so each square is clipped to it.
        mask_.FillRect(Clip(x, y, side), level);
      }
    return true;
  }

 private:
  // std::nearbyint follows the current rounding mode, by default to nearest with halves to even.
  static int64_t Round(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
  int64_t Distance(int64_t cx, int64_t cy, int64_t nx, int64_t ny) const {
    switch (order_) {
      case GridOrder::kColumns:
        return reverse_ ? nx - cx - 1 : cx;
      case GridOrder::kRows:
        return reverse_ ? ny - cy - 1 : cy;
      case GridOrder::kCorner:
        break;
    }
    // Reverse measures from the opposite corner.
    const int64_t dx = reverse_ ? nx - cx - 1 : cx, dy = reverse_ ? ny - cy - 1 : cy;
    return Round(std::hypot(static_cast<double>(dy), static_cast<double>(dx)));
  }
  Rect Clip(int64_t x, int64_t y, int64_t side) const {
    const auto lim = [](int64_t v, int32_t hi) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, 0, hi));
    };
    return {lim(x, mask_.Width()), lim(y, mask_.Height()), lim(x + side, mask_.Width()),
            lim(y + side, mask_.Height())};
  }

  GridOrder order_;
};

// ---------------------------------------------------------------------------------------------
// Dither: the pixels of a 64 x 64 tile turn over in a fixed random order.

class TWipeDither : public TWipeMask {
 public:
  static constexpr int kTile = 64;

  void Prepare() override {
    TWipeMask::Prepare();
    // A fixed seed gives the same tile order on every run, whatever the player's seed.
    TNxRandom rnd(12341);
    rnd.InitPool(kTile * kTile);
    for (int32_t& pos : positions_)
      pos = rnd.DrawFromPool();
  }

 protected:
  // A 64-row mask, repeated down the screen by Compose and across it by x % kTile below.
  int32_t MaskHeight() const override { return kTile; }
  bool UpdateMask() override {
    // n is the number of tile pixels turned so far, from 0 to 4096.
    const int64_t n = MulDiv(progress, kTile * kTile, duration);
    if (n == lastValue_) return false;
    lastValue_ = n;
    // The tile is rebuilt from the first n positions each time, so it matches progress even if
    // progress moves backward.
    uint8_t tile[kTile * kTile] = {};
    for (int64_t i = 0; i < n; ++i)
      tile[positions_[static_cast<size_t>(i)]] = 255;
    for (int32_t y = 0; y < mask_.Height(); ++y)
      for (int32_t x = 0; x < mask_.Width(); ++x)
        mask_.Row(y)[x] = tile[y * kTile + x % kTile];
    binary_ = 1;
    return true;
  }

 private:
  std::vector<int32_t> positions_ = std::vector<int32_t>(kTile * kTile);
};

// ---------------------------------------------------------------------------------------------
// Shadow: the rule picture's bright parts change first.

class TWipeShadow : public TWipeMask {
 public:
  explicit TWipeShadow(WipeContext context) : context_(std::move(context)) {}

  void Prepare() override {
    TWipeMask::Prepare();
    // The rule picture is loaded by its name, and reverse_ is passed through to the rule map.
    const std::unique_ptr<TCustomDIBX> rule = LoadRulePicture(context_, imageName_);
    rule_.Build(W(), H(), rule.get(), reverse_ != 0);
  }

 protected:
  bool UpdateMask() override {
    // k climbs from 255 to 767 over the run. A pixel's mask is k + r - 256 clamped to 0 .. 255, so
    // each pixel ramps through 256 levels over about half the duration, starting when k + r passes
    // 256.
    const int64_t k = MulDiv(progress, 512, duration) + 255;
    if (k == lastValue_) return false;
    lastValue_ = k;
    binary_ = 0;
    for (int32_t y = 0; y < mask_.Height(); ++y) {
      const int32_t* r = rule_.Row(y);
      uint8_t* m = mask_.Row(y);
      for (int32_t x = 0; x < mask_.Width(); ++x)
        m[x] = static_cast<uint8_t>(std::clamp<int64_t>(k + r[x] - 256, 0, 255));
    }
    return true;
  }

 private:
  WipeContext context_;
  TWipeRuleMap rule_;
};

// ---------------------------------------------------------------------------------------------
// Angles and radii: a hand sweeping round, fans opening and a circle growing.

double Radians(int32_t deg) {
  // Degrees to radians.
  return static_cast<double>(deg) * 2 * kPi / 360;
}

class TWipeShape : public TWipeMask {
 protected:
  double CentreX() const { return W() / 2; }
  double CentreY() const { return H() / 2; }
  // Distance from the centre to a corner, so a full disc of this radius covers the screen.
  double Radius() const { return std::hypot(H() / 2, W() / 2); }
  double Part(double span) const {
    // The share of span matching the elapsed part of the run.
    return span * static_cast<double>(progress) / static_cast<double>(duration);
  }
};

class TWipeClockhand : public TWipeShape {
 public:
  void SetParameter(int index, int32_t v) override {
    TWipeMask::SetParameter(index, v);
    // The start angle is parameter 0 in degrees turned back a quarter turn, so 0 points up on a
    // screen whose y grows downward. Setting lastAngle_ to it makes the step at progress 0 draw
    // nothing.
    if ((index & 1) == 0) lastAngle_ = start_ = Radians(params_[0]) - kPi / 2;
  }

 protected:
  bool UpdateMask() override {
    const double sweep = Part(2 * kPi);
    // Reverse sweeps the other way round.
    const double a = Radians(params_[0]) - kPi / 2 + (reverse_ ? -sweep : sweep);
    if (a == lastAngle_) return false;
    mask_.Fill(0);
    // FillSector needs its second angle above the first, so the ends are ordered.
    const double from = std::min(a, start_), to = std::max(a, start_);
    FillSector(mask_, CentreX(), CentreY(), Radius(), from, to, 255);
    lastAngle_ = a;
    return true;
  }

 private:
  double start_ = 0;
  double lastAngle_ = 0;
};

class TWipeFan : public TWipeShape {
 public:
  explicit TWipeFan(bool twin) : twin_(twin) {}
  void SetParameter(int index, int32_t v) override {
    TWipeMask::SetParameter(index, v);
    if ((index & 1) == 0) lastAngle_ = Radians(params_[0]) - kPi / 2;
  }

 protected:
  bool UpdateMask() override {
    // The single fan opens to half a turn on each side of its axis, a whole turn in all. The twin
    // fans open to a quarter turn on each side, so together they also cover the whole turn.
    const double half = Part(twin_ ? kPi / 2 : kPi);
    const double a0 = Radians(params_[0]) - kPi / 2;
    if (a0 + half == lastAngle_) return false;
    mask_.Fill(0);
    FillSector(mask_, CentreX(), CentreY(), Radius(), a0 - half, a0 + half, 255);
    if (twin_) {
      // The second fan is centred half a turn from the first.
      const double b0 = Radians(params_[0]) + kPi / 2;
      FillSector(mask_, CentreX(), CentreY(), Radius(), b0 - half, b0 + half, 255);
    }
    lastAngle_ = a0 + half;
    return true;
  }

 private:
  bool twin_;
  double lastAngle_ = 0;
};

class TWipeCircle : public TWipeShape {
 protected:
  bool UpdateMask() override {
    const double d = static_cast<double>(duration), t = static_cast<double>(progress);
    // The radius is rounded to whole pixels, so the mask is redrawn only when it changes by a
    // pixel. Reverse starts at the full radius and shrinks.
    const auto r = static_cast<int64_t>(std::nearbyint(Radius() * (reverse_ ? d - t : t) / d));
    if (r == lastRadius_) return false;
    lastRadius_ = r;
    // In reverse the screen is incoming, with a disc of outgoing picture that shrinks.
    mask_.Fill(reverse_ ? 255 : 0);
    if (r > 0) FillDisc(mask_, CentreX(), CentreY(), static_cast<double>(r), reverse_ ? 0 : 255);
    return true;
  }

 private:
  int64_t lastRadius_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Blocks: squares of side s fill one by one along a spiral or in random order.

class TWipeBlocks : public TWipeMask {
 public:
  void Prepare() override {
    TWipeMask::Prepare();
    // The side is at least 10 and at most the shorter side of the screen; it is written back to
    // parameter 0.
    side_ = std::min({W(), H(), std::max(10, params_[0])});
    params_[0] = side_;
    squares_.clear();
    Build();
    // The start is just outside the list, so the first step fills from its end: from the front
    // going forward, from the back going backward.
    lastIndex_ = Backward() ? static_cast<int64_t>(squares_.size()) : -1;
  }

 protected:
  virtual void Build() = 0;
  virtual bool Backward() const { return false; }
  bool UpdateMask() override {
    const int64_t last = static_cast<int64_t>(squares_.size()) - 1;
    // n is the last square that should be filled. Squares are only ever added, so each step fills
    // just those between lastIndex_ and n. Example with 48 squares at half progress: n = 23, so
    // squares 0 .. 23 are filled going forward.
    const int64_t n = MulDiv(last, Backward() ? duration - progress : progress, duration);
    if (n == lastIndex_) return false;
    if (Backward()) {
      for (int64_t i = lastIndex_ - 1; i >= n; --i)
        mask_.FillRect(squares_[static_cast<size_t>(i)], 255);
    } else {
      for (int64_t i = std::max<int64_t>(lastIndex_ + 1, 0); i <= n; ++i)
        mask_.FillRect(squares_[static_cast<size_t>(i)], 255);
    }
    lastIndex_ = n;
    return true;
  }

  int32_t side_ = 10;
  std::vector<Rect> squares_;
  int64_t lastIndex_ = -1;
};

class TWipeBlockCoil : public TWipeBlocks {
 protected:
  bool Backward() const override { return reverse_ != 0; }
  // Walks a clockwise spiral inward from the top-left corner, shrinking the uncovered area each
  // time a side is finished. Example s = 10 on a 30 x 20 screen: (0,0), (10,0), (20,0), (20,10),
  // (10,10), (0,10), and then the area is empty. Squares that overhang the edge are clipped by
  // FillRect.
  void Build() override {
    const int32_t s = side_;
    Rect area{0, 0, W(), H()};
    Rect sq{0, 0, s, s};
    enum { kRight, kDown, kLeft, kUp } dir = kRight;
    const auto move = [&sq](int32_t dx, int32_t dy) {
      sq = {sq.left + dx, sq.top + dy, sq.right + dx, sq.bottom + dy};
    };
    while (area.left < area.right && area.top < area.bottom) {
      squares_.push_back(sq);
      switch (dir) {
        case kRight:
          if (sq.right < area.right) {
            move(s, 0);
          } else {
            area.top = sq.bottom;
            dir = kDown;
            move(0, s);
          }
          break;
        case kDown:
          if (sq.bottom < area.bottom) {
            move(0, s);
          } else {
            area.right = sq.left;
            dir = kLeft;
            move(-s, 0);
          }
          break;
        case kLeft:
          if (area.left < sq.left) {
            move(-s, 0);
          } else {
            area.bottom = sq.top;
            dir = kUp;
            move(0, -s);
          }
          break;
        case kUp:
          if (area.top < sq.top) {
            move(0, -s);
          } else {
            area.left = sq.right;
            dir = kRight;
            move(s, 0);
          }
          break;
      }
    }
  }
};

class TWipeBlockRandom : public TWipeBlocks {
 public:
  explicit TWipeBlockRandom(WipeContext context) : context_(std::move(context)) {}

 protected:
  void Build() override {
    std::vector<Rect> grid;
    for (int32_t y = 0; y < H(); y += side_)
      for (int32_t x = 0; x < W(); x += side_)
        grid.push_back({x, y, x + side_, y + side_});
    // Each draw picks one of the cells still left and removes it, so every cell appears exactly
    // once.
    while (!grid.empty()) {
      // Hardened: the order comes from the player's seeded generator rather than one seeded
      // from the clock, so runs with the same --seed show the same blocks.
      const auto i = static_cast<size_t>(context_.Random(static_cast<int32_t>(grid.size())));
      squares_.push_back(grid[i]);
      grid.erase(grid.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

 private:
  WipeContext context_;
};

template <class T, class... Args>
WipeTable::Maker Make(Args... args) {
  // The arguments are captured by value, and each call builds a new wipe.
  return [=](const WipeContext&) { return std::make_unique<T>(args...); };
}

template <class T>
WipeTable::Maker MakeWithContext() {
  // Passes the player's context to the constructor, for the kinds that load pictures or draw
  // random numbers.
  return [](const WipeContext& c) { return std::make_unique<T>(c); };
}

}  // namespace

void RegisterMaskWipes(WipeTable& table) {
  // Neighbouring numbers share a class and differ only in the constructor argument, such as
  // horizontal and vertical.
  table.Register(2, {Make<TWipeBlind>(false), 20, 1});
  table.Register(3, {Make<TWipeBlind>(true), 20, 1});
  table.Register(4, {Make<TWipeCurtain>(false), 30, 1});
  table.Register(5, {Make<TWipeCurtain>(true), 30, 1});
  table.Register(8, {Make<TWipeGrid>(GridOrder::kCorner), 80, 30});
  table.Register(9, {Make<TWipeGrid>(GridOrder::kColumns), 80, 30});
  table.Register(10, {Make<TWipeGrid>(GridOrder::kRows), 80, 30});
  table.Register(11, {Make<TWipeDither>(), 0, 0});
  table.Register(19, {MakeWithContext<TWipeShadow>(), 0, 0});
  table.Register(31, {Make<TWipeClockhand>(), 0, 0});
  table.Register(34, {Make<TWipeFan>(false), 0, 0});
  table.Register(35, {Make<TWipeFan>(true), 0, 0});
  table.Register(36, {Make<TWipeCircle>(), 0, 0});
  table.Register(37, {Make<TWipeBlockCoil>(), 60, 0});
  table.Register(38, {MakeWithContext<TWipeBlockRandom>(), 60, 0});
}

}  // namespace kova
