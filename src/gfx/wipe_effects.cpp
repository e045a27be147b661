/*
 * Implements the transition types registered from 6 to 33: scrolls, fades through white or black,
 * mosaic, blinds, spot, rule-picture shadows, spins, zoom, twist, ripple, blur and crack. Each
 * type's Create or SetParameter builds what depends only on the pictures and parameters, such as
 * distance maps, wave tables, blurred copies and crack pieces. DrawStep then redraws the whole
 * target from that state and progress / duration. Several types share the level kernel: each
 * pixel's level in 0..511 picks outgoing below 256 and incoming above, and is added to or taken
 * from the colour. RegisterEffectWipes ties each type number to its class, constructor arguments
 * and default parameters.
 */
#include "gfx/wipe_effects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/pixel_kernels.h"

namespace kova {

namespace {

// A Rect from a corner and a size: right is x + w and bottom is y + h.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  return {x, y, x + w, y + h};
}

// Rounds to nearest with ties to even under the default floating-point mode, so 2.5 gives 2 and
// 3.5 gives 4.
int32_t RoundEven(double v) {
  return static_cast<int32_t>(std::nearbyint(v));
}

// t * k / d in 64 bits, so long durations and large factors cannot overflow.
int32_t Scaled(int64_t t, int64_t k, int64_t d) {
  // For example progress 50 of duration 100 with k = 511 gives 255, the last level of a first
  // half.
  return static_cast<int32_t>(t * k / d);
}

// Row y of a picture as 32-bit pixels: straight from the store of a 32-bit bitmap, else read into
// buf.
const uint32_t* ReadRow(const TCustomDIBX& b, int32_t y, std::vector<uint32_t>& buf) {
  // A 32-bit TDIBX hands out its own row with no copy, so the pointer is into the picture, not
  // into buf.
  if (const auto* t = dynamic_cast<const TDIBX*>(&b); t && t->BitCount() == 32)
    return reinterpret_cast<const uint32_t*>(t->Store().data() + y * t->Pitch());
  // Other pictures are read one pixel at a time; the returned pointer is valid until buf is
  // resized again.
  buf.resize(size_t(b.Width()));
  for (int32_t x = 0; x < b.Width(); ++x)
    buf[size_t(x)] = b.GetPixel(x, y);
  return buf.data();
}

// The counterpart of ReadRow: a whole row copied in one go for a 32-bit store, else SetPixel per
// pixel.
void WriteRow(TCustomDIBX& b, int32_t y, const uint32_t* row) {
  if (auto* t = dynamic_cast<TDIBX*>(&b); t && t->BitCount() == 32) {
    std::memcpy(t->Store().data() + y * t->Pitch(), row, size_t(b.Width()) * 4);
    return;
  }
  for (int32_t x = 0; x < b.Width(); ++x)
    b.SetPixel(x, y, row[x]);
}

// Pixel access without a virtual call per pixel where the picture is a 32-bit store.
class Pixels32 {
 public:
  // base_ stays null for any picture that is not a 32-bit TDIBX, and At then falls back to
  // GetPixel.
  explicit Pixels32(const TCustomDIBX& b) : pic_(b) {
    if (const auto* t = dynamic_cast<const TDIBX*>(&b); t && t->BitCount() == 32) {
      base_ = t->Store().data();
      pitch_ = t->Pitch();
    }
  }
  // A picture to write: Put goes straight to its store when it has one.
  explicit Pixels32(TCustomDIBX& b) : Pixels32(static_cast<const TCustomDIBX&>(b)) {
    // store_ is set only through this constructor, so a Pixels32 built from a const picture always
    // writes through SetPixel.
    if (auto* t = dynamic_cast<TDIBX*>(&b); t && t->BitCount() == 32) store_ = t->Store().data();
  }
  uint32_t At(int32_t x, int32_t y) const {
    if (!base_) return pic_.GetPixel(x, y);
    uint32_t v;
    std::memcpy(&v, base_ + y * pitch_ + int64_t{x} * 4, 4);
    return v;
  }
  // self is the picture this was made from as writable.
  void Put(TCustomDIBX& self, int32_t x, int32_t y, uint32_t v) const {
    // The store pointer and pitch belong to the picture this was built from; self must be that
    // same picture or the write lands in another one's memory.
    if (store_)
      std::memcpy(store_ + y * pitch_ + int64_t{x} * 4, &v, 4);
    else
      self.SetPixel(x, y, v);
  }

 private:
  const TCustomDIBX& pic_;
  const uint8_t* base_ = nullptr;
  uint8_t* store_ = nullptr;
  int64_t pitch_ = 0;
};

// Every row through the level kernel in use.
void LevelRows(TCustomDIBX& target, const TCustomDIBX& out, const TCustomDIBX& in,
               const int32_t* map, int32_t offset, bool subtract) {
  // map holds W values per row for H rows, laid out like the target; every row of out and in is
  // read for W pixels, so both must be at least the target's size.
  const int32_t W = target.Width(), H = target.Height();
  // The SSE2 kernel is used only when SIMD is on and the build has it; otherwise each row goes
  // through the plain kernel.
  auto* fast = SimdInUse() ? LevelRowSse2() : nullptr;
  std::vector<uint32_t> ob, ib, row(static_cast<size_t>(W));
  for (int32_t y = 0; y < H; ++y) {
    const LevelRowArgs a{
        row.data(), ReadRow(out, y, ob), ReadRow(in, y, ib), map + size_t(y) * size_t(W), W, offset,
        subtract};
    if (fast)
      fast(a);
    else
      LevelRowPlain(a);
    WriteRow(target, y, row.data());
  }
}

}  // namespace

// Level v = clamp(offset + map, 0, 511): up to 255 the outgoing pixel gets v added (or taken
// away), above it the incoming pixel gets 511 - v. For example v = 300 gives the incoming pixel
// with 211 added to each channel.
void LevelRowPlain(const LevelRowArgs& a) {
  for (int i = 0; i < a.n; ++i) {
    const int32_t v = std::clamp(a.offset + a.map[i], 0, 511);
    // At 255 the outgoing picture is at its brightest or darkest, and at 256 the incoming one
    // starts from that same extreme, so the switch does not show.
    const uint32_t p = v > 255 ? a.in[i] : a.out[i];
    const auto f = uint32_t(v > 255 ? 511 - v : v);
    uint32_t r = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const auto c = int32_t((p >> shift) & 255);
      const int32_t m = a.subtract ? std::max(c - int32_t(f), 0) : std::min(c + int32_t(f), 255);
      r |= uint32_t(m) << shift;
    }
    a.d[i] = r;
  }
}

#if defined(__SSE2__)
namespace {

// Four pixels per pass with the same level rule as LevelRowPlain; the saturating byte add or
// subtract does the per-channel clamp to 0..255.
void LevelRowSse2Impl(const LevelRowArgs& a) {
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(511), mid = _mm_set1_epi32(255);
  const __m128i off = _mm_set1_epi32(a.offset);
  int i = 0;
  for (; i + 4 <= a.n; i += 4) {
    __m128i v = _mm_add_epi32(off, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.map + i)));
    // Keeps v only where it is above 0, which clamps negative levels to 0.
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
    const __m128i over = _mm_cmpgt_epi32(v, top);
    // Lanes above 511 take 511, finishing the clamp to 0..511.
    v = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
    const __m128i back = _mm_cmpgt_epi32(v, mid);
    const __m128i f =
        _mm_or_si128(_mm_and_si128(back, _mm_sub_epi32(top, v)), _mm_andnot_si128(back, v));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.out + i));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.in + i));
    const __m128i p = _mm_or_si128(_mm_and_si128(back, n), _mm_andnot_si128(back, o));
    // f in the three colour bytes of each pixel; the top byte stays 0.
    const __m128i g = _mm_or_si128(f, _mm_or_si128(_mm_slli_epi32(f, 8), _mm_slli_epi32(f, 16)));
    const __m128i r = a.subtract ? _mm_subs_epu8(p, g) : _mm_adds_epu8(p, g);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.d + i), r);
  }
  // The 0 to 3 pixels that do not fill a group of four go through the plain kernel from where the
  // loop stopped.
  LevelRowPlain({a.d + i, a.out + i, a.in + i, a.map + i, a.n - i, a.offset, a.subtract});
}

}  // namespace

// Without SSE2 this returns null, and LevelRows then always uses the plain kernel.
void (*LevelRowSse2())(const LevelRowArgs& a) {
  return LevelRowSse2Impl;
}
#else
void (*LevelRowSse2())(const LevelRowArgs& a) {
  return nullptr;
}
#endif

// The grey of that level clamped to 0..255, in the picture's own pixel format, for AddRect and
// SubRect.
uint32_t GrayOf(const TCustomDIBX& b, int32_t v) {
  const auto c = static_cast<uint8_t>(std::clamp(v, 0, 255));
  return static_cast<uint32_t>(b.NativeColor(MakeColorRef(c, c, c)));
}

// ---- Axis helpers ----

int32_t TAxisWipe::Span() const {
  // The length along which the transition moves: rows when vertical, columns otherwise.
  return vertical_ ? target_->Height() : target_->Width();
}

// pos and len count along the moving axis; the band always spans the whole other side.
Rect TAxisWipe::Band(int32_t pos, int32_t len) const {
  return vertical_ ? XYWH(0, pos, target_->Width(), len) : XYWH(pos, 0, len, target_->Height());
}

// Copies the same rectangle of src to the same place, leaving those lines unstretched.
void TAxisWipe::DrawInPlace(const Rect& r, const TCustomDIBX& src) {
  target_->Draw(r.left, r.top, r, src);
}

// ---- Scroll (6, 7) ----

void TWipeScroll::DrawStep() {
  // a runs from 0 to just under n; both pictures move together by a, keeping them edge to edge.
  const int32_t n = Span();
  const int32_t a = Scaled(progress, n, duration);
  // Unreversed, outgoing leaves towards negative coordinates while incoming follows from n;
  // reversed, both move the other way and incoming comes from -n.
  const int32_t outAt = reverse_ ? a : -a;
  const int32_t inAt = reverse_ ? a - n : n - a;
  const auto at = [&](int32_t p, const TCustomDIBX& src) {
    if (vertical_)
      target_->Draw(0, p, src.Bounds(), src);
    else
      target_->Draw(p, 0, src.Bounds(), src);
  };
  at(outAt, *outgoing_);
  at(inAt, *incoming_);
}

// ---- White, black, flash (12, 13, 14) ----

void TWipeLevel::DrawStep() {
  // Flash starts from the incoming picture turned full white and lets the white fall from 255 to
  // 0.
  const Rect all = target_->Bounds();
  if (kind_ == Kind::kFlash) {
    target_->Assign(*incoming_);
    target_->AddRect(all, GrayOf(*target_, 255 - Scaled(progress, 255, duration)));
    return;
  }
  // White and black use two halves: up to 255 the outgoing picture goes to white or black, then
  // the incoming one comes back from it. With duration 100 and progress 70, a = 357, so incoming
  // gets 154.
  const int32_t a = Scaled(progress, 511, duration);
  const bool first = a <= 255;
  target_->Assign(first ? *outgoing_ : *incoming_);
  const uint32_t g = GrayOf(*target_, first ? a : 511 - a);
  if (kind_ == Kind::kWhite)
    target_->AddRect(all, g);
  else
    target_->SubRect(all, g);
}

// ---- Mosaic (15) ----

void TWipeMosaic::Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
                         const TCustomDIBX& incoming) {
  // work_ has the target's size and depth; the shrunken cells are drawn into its top-left corner.
  TCustomWipe::Create(target, outgoing, incoming);
  work_.SetSize(target.Width(), target.Height(), target.BitCount());
}

void TWipeMosaic::DrawStep() {
  // q runs 0..1022; k falls from 263 to 24 by q = 511 and rises back to 263. With a 640-wide
  // target the cell is 160 * k / 256 pixels wide, from 164 down to 15 and back.
  const int32_t q = Scaled(progress, 1023, duration);
  const int32_t k = q < 512 ? 263 - (q / 2) * 15 / 16 : ((q - 512) / 2) * 15 / 16 + 24;
  const int32_t w = std::max(1, (target_->Width() / 4) * k / 256);
  const int32_t h = std::max(1, (target_->Height() / 4) * k / 256);
  const Rect cell = XYWH(0, 0, w, h);
  const auto shrink = [&](const TCustomDIBX& pic, int32_t v) {
    work_.StretchDraw(cell, pic, v, pic.Bounds());
  };
  // The outgoing picture goes into the cell until q reaches 768; from 256 the incoming one is
  // blended over it with alpha (q - 256) / 4 (0..63), from 512 with (q - 256) / 2 (128..255), and
  // from 768 on it is drawn alone.
  if (q < 768) shrink(*outgoing_, 255);
  if (q >= 256 && q < 512) shrink(*incoming_, (q - 256) / 4);
  if (q >= 512 && q < 768) shrink(*incoming_, (q - 256) / 2);
  if (q >= 768) shrink(*incoming_, 255);
  // Stretching the small cell back over the whole target is what gives the blocks.
  target_->StretchDraw(target_->Bounds(), work_, 255, cell);
}

// ---- Sudare (16, 17) ----

void TWipeSudare::DrawStep() {
  // a runs 0..2n - 2: the first n steps use the outgoing picture, then the incoming one with a
  // mirrored back, so the blind comes down and goes up again.
  const int32_t n = Span();
  int32_t a = Scaled(progress, 2 * int64_t{n} - 1, duration);
  const TCustomDIBX* src = outgoing_;
  if (a >= n) {
    src = incoming_;
    a = 2 * n - a - 1;
  }
  if (!reverse_) {
    // Every line from 0 to a repeats line a of the source; with n = 480 and a = 100, rows 0..100
    // all copy row 100 and rows 101..479 stay as they are.
    target_->StretchDraw(Band(0, a + 1), *src, 255, Band(a, 1));
    if (a + 1 < n) DrawInPlace(Band(a + 1, n - a - 1), *src);
    return;
  }
  // Reversed, the same blind works from the far edge: lines l..n - 1 repeat line l.
  const int32_t l = n - a - 1;
  target_->StretchDraw(Band(l, a + 1), *src, 255, Band(l, 1));
  if (a + 1 < n) DrawInPlace(Band(0, l), *src);
}

// ---- Rubber (32, 33) ----

void TWipeRubber::DrawStep() {
  // e has the same two halves as Sudare; here the stretched band is taken from g source lines
  // ending at e.
  const int32_t n = Span();
  int32_t e = Scaled(progress, 2 * int64_t{n} - 1, duration);
  const TCustomDIBX* src = outgoing_;
  if (e >= n) {
    src = incoming_;
    e = 2 * n - e - 1;
  }
  const double half = duration / 2.0;
  const double factor = reverse_ ? (e + 1) / 2.0 : e / 2.0;
  // g shrinks to 1 near the middle of the duration. With duration 100, progress 25 and n = 480: e
  // = 239, factor 119.5, g = round(25 * 119.5 / 50) = 60.
  const int32_t g = std::max(1, RoundEven(std::fabs(progress - half) * factor / half));
  if (!reverse_) {
    target_->StretchDraw(Band(0, e + 1), *src, 255, Band(std::max(0, e - g), g));
    if (e + 1 < n) DrawInPlace(Band(e + 1, n - e - 1), *src);
    return;
  }
  const int32_t l = n - e - 1;
  target_->StretchDraw(Band(l, e + 1), *src, 255, Band(l, g));
  if (e + 1 < n) DrawInPlace(Band(0, l), *src);
}

// ---- Small, Big (22, 23) ----

void TWipeSmallBig::DrawStep() {
  // Small shrinks the outgoing picture over the incoming one; Big grows the incoming picture over
  // the outgoing one. z runs between about 0 and 255, and the angle turns p0 * turn, negated when
  // reversed.
  const double d = duration, t = progress;
  const double p0 = reverse_ ? -double(params_[0]) : double(params_[0]);
  const double share = big_ ? t / d : (d - t - 1) / d;
  const double turn = big_ ? (d - t - 1) / d : t / d;
  const int32_t z = RoundEven(share * 255);
  // A whole turn is 256: taking the rest keeps huge parameters inside int32 without changing the
  // picture.
  const auto angle = static_cast<int32_t>(std::fmod(std::nearbyint(p0 * turn), 256.0));
  const TCustomDIBX& back = big_ ? *outgoing_ : *incoming_;
  const TCustomDIBX& front = big_ ? *incoming_ : *outgoing_;
  target_->Assign(back);
  target_->DrawRotate(target_->Width() / 2, target_->Height() / 2, z, false, false, false, angle,
                      front.Height() / 2, front.Width() / 2, front.Bounds(), front, z, z);
}

// ---- Zoom in (30) ----

void TWipeZoomin::DrawStep() {
  // c runs 0..2: the first half zooms into the outgoing picture, the second zooms back out of the
  // incoming one.
  const double c = 2.0 * progress / duration;
  const bool second = c > 1;
  const double s = second ? c - 1 : 1 - c, k = second ? 2 - c : c;
  const TCustomDIBX& src = second ? *incoming_ : *outgoing_;
  const int32_t W = target_->Width(), H = target_->Height();
  // At k = 0 the window is centred on the screen, at k = 1 on point p, and it is kept inside 0..n.
  // With n = 640, p = 100, k = 0.5 and a 320-wide window, the window starts at -110 + 320 - 160 =
  // 50.
  const auto place = [&](int32_t p, int32_t n, int32_t len) {
    // In doubles: a far point is clamped to the edge before anything can overflow.
    double x = std::nearbyint((p - n / 2.0) * k) + n / 2 - len / 2;
    if (x < 0) x = 0;
    if (x + len > n) x = n - len;
    return static_cast<int32_t>(x);
  };
  // At c = 1 the window is one pixel, so the target shows one stretched pixel at the turn.
  const int32_t w = std::max(1, RoundEven(W * s)), h = std::max(1, RoundEven(H * s));
  const Rect sr = XYWH(place(params_[0], W, w), place(params_[1], H, h), w, h);
  target_->StretchDraw(target_->Bounds(), src, 255, sr);
}

// ---- Spot (18) ----

void TWipeSpot::Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
                       const TCustomDIBX& incoming) {
  // The map depends only on the target's size and reverse_, so it is built once the target is
  // known.
  TCustomWipe::Create(target, outgoing, incoming);
  BuildMap();
}

// Reversing before Create has no target yet; Create then builds the map with the new flag.
void TWipeSpot::SetReverse(uint8_t r) {
  TCustomWipe::SetReverse(r);
  if (target_) BuildMap();
}

// Each pixel's map value is minus its rounded distance from the centre, or minus (rr - distance)
// when reversed, so the level spreads outward or, reversed, inward from the corners.
void TWipeSpot::BuildMap() {
  const int32_t W = target_->Width(), H = target_->Height();
  const int32_t cx = W / 2, cy = H / 2;
  const int32_t rr = RoundEven(std::hypot(double(cy), double(cx)));
  map_.assign(size_t(W) * size_t(H), 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t n = RoundEven(std::hypot(double(std::abs(y - cy)), double(std::abs(x - cx))));
      map_[size_t(y) * size_t(W) + size_t(x)] = -(reverse_ ? rr - n : n);
    }
  // The offset climbs to rr + 512, so even the farthest pixel reaches level 511 and shows plain
  // incoming at the end. For 640 x 480, rr = 400 and the span is 912.
  span_ = rr + 512;
}

// The stored distance: from the centre, or from rr when reversed.
int32_t TWipeSpot::DistanceAt(int32_t x, int32_t y) const {
  return -map_[size_t(y) * size_t(target_->Width()) + size_t(x)];
}

// At half of a 640 x 480 spot the offset is 456: the centre shows incoming with 55 added, and a
// pixel 300 away shows outgoing with 156 added.
void TWipeSpot::DrawStep() {
  LevelRows(*target_, *outgoing_, *incoming_, map_.data(), Scaled(progress, span_, duration),
            false);
}

// ---- Shadow through white or black (20, 21) ----

void TWipeShadowLevel::Prepare() {
  // A missing or empty rule picture gives an all-zero map, so every pixel follows the same level.
  const auto rule = LoadRulePicture(context_, imageName_);
  rule_.Build(target_->Width(), target_->Height(), rule.get(), reverse_ != 0);
  prepared_ = true;
}

void TWipeShadowLevel::DrawStep() {
  // Prepare runs on the first step if no one called it, after the reverse flag and image name are
  // set.
  if (!prepared_) Prepare();
  // The level of a pixel is clamp(t * 768 / D + gray - 256, 0, 511), and the map holds gray - 255.
  LevelRows(*target_, *outgoing_, *incoming_, rule_.Row(0), Scaled(progress, 768, duration) - 1,
            black_);
}

// ---- Twist (27, 28) ----

void TWipeTwist::DrawRow(int32_t y, double theta) {
  // The row is cleared first because the squeezed picture covers only its middle w pixels.
  const int32_t W = target_->Width();
  target_->FillRect(XYWH(0, y, W, 1), 0);
  // For W = 640 and theta = pi / 3, w = 320 and the outgoing row fills x 160..479; at 2 pi / 3, w
  // = -320 and the incoming row fills the same span.
  const int32_t w = RoundEven(std::cos(theta) * W);
  if (w > 0) target_->StretchDraw(XYWH((W - w) / 2, y, w, 1), *outgoing_, 255, XYWH(0, y, W, 1));
  if (w < 0) target_->StretchDraw(XYWH((W + w) / 2, y, -w, 1), *incoming_, 255, XYWH(0, y, W, 1));
}

// The column equivalent of DrawRow: black bands above and below, and the squeezed column between.
void TWipeTwist::DrawColumn(int32_t x, double theta) {
  const int32_t H = target_->Height();
  const int32_t h = RoundEven(std::cos(theta) * H);
  const int32_t len = std::abs(h), band = (H - len) / 2;
  if (band > 0) {
    target_->FillRect(XYWH(x, 0, 1, band), 0);
    target_->FillRect(XYWH(x, band + len, 1, band), 0);
  }
  if (h != 0)
    target_->StretchDraw(XYWH(x, band, 1, len), h > 0 ? *outgoing_ : *incoming_, 255,
                         XYWH(x, 0, 1, H));
}

namespace {

// Turning columns drawn a whole target row at a time (the column-by-column stretch walks the
// pictures against their rows). Each column's source row follows the stretch's own 16.16 steps
// from the top of its band, so the pixels are those of DrawColumn. Only for 32-bit stores.
bool DrawColumnsByRows(TCustomDIBX& target, const TCustomDIBX& outgoing,
                       const TCustomDIBX& incoming, const std::vector<std::pair<int32_t, double>>& cols) {
  // Returns false and leaves the target untouched when any picture is not a 32-bit TDIBX, a source
  // is smaller than the target, or the target's clip is not its whole area, so the caller then
  // uses DrawColumn.
  auto* t = dynamic_cast<TDIBX*>(&target);
  const auto* o = dynamic_cast<const TDIBX*>(&outgoing);
  const auto* in = dynamic_cast<const TDIBX*>(&incoming);
  if (!t || !o || !in || t->BitCount() != 32 || o->BitCount() != 32 || in->BitCount() != 32)
    return false;
  const int32_t W = t->Width(), H = t->Height();
  if (o->Width() < W || o->Height() < H || in->Width() < W || in->Height() < H) return false;
  if (t->ClipArea() != t->Bounds()) return false;
  struct Column {
    int32_t x, band, len;
    const TDIBX* src;  // none: the band is black throughout
    int64_t step;      // 16.16 source rows per target row
  };
  std::vector<Column> list;
  list.reserve(cols.size());
  for (const auto& [x, theta] : cols) {
    const int32_t h = RoundEven(std::cos(theta) * H);
    const int32_t len = std::abs(h);
    Column c{x, (H - len) / 2, len, h == 0 ? nullptr : (h > 0 ? o : in), 0};
    // 16.16 source rows per target row; for H = 480 and len = 240 it is 131072, so target row band
    // + 10 reads source row 20.
    if (len > 0) c.step = static_cast<int64_t>(double(H) / len * 65536);
    list.push_back(c);
  }
  for (int32_t y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(t->Store().data() + y * t->Pitch());
    for (const Column& c : list) {
      // The top band and the equal band below the column are black; rows past them stay as they
      // were.
      if (y < c.band || (y >= c.band + c.len && y < c.band + c.len + c.band)) {
        if (c.band > 0) row[c.x] = 0;
        continue;
      }
      if (y >= c.band + c.len || !c.src) continue;
      const int64_t srcRow = (int64_t{y - c.band} * c.step) >> 16;
      if (srcRow >= H) continue;
      const auto* s =
          reinterpret_cast<const uint32_t*>(c.src->Store().data() + srcRow * c.src->Pitch());
      row[c.x] = s[c.x];
    }
  }
  return true;
}

}  // namespace

// T runs 0..3 pi / 2, and line i lags by i / n of pi / 2, so the first line ends its half turn
// (pi) when the last starts.
void TWipeTwist::DrawStep() {
  const int32_t n = Span();
  const double T = progress * (3 * std::numbers::pi / 2) / duration;
  int32_t last = -1;
  std::vector<std::pair<int32_t, double>> columns;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = reverse_ ? n - 1 - i : i;
    const double theta = T - (double(i) / n) * (std::numbers::pi / 2);
    // Lines still at an angle below 0 have not started and keep what the target held.
    if (theta < 0) continue;
    // The first i are the first to finish, so last ends as the position of the latest finished
    // line.
    if (theta >= std::numbers::pi) {
      last = at;
      continue;
    }
    if (vertical_)
      DrawRow(at, theta);
    else
      columns.emplace_back(at, theta);
  }
  // Turning columns are collected and drawn together, by rows when byRows_ is set and the pictures
  // allow it, else one column at a time.
  if (!columns.empty() && (!byRows_ || !DrawColumnsByRows(*target_, *outgoing_, *incoming_, columns)))
    for (const auto& [x, theta] : columns)
      DrawColumn(x, theta);
  if (last < 0) return;
  // The finished lines are a block from the start edge, or from the far edge when reversed, and
  // show plain incoming.
  const Rect done = reverse_ ? Band(last, n - last) : Band(0, last + 1);
  target_->Draw(done.left, done.top, done, *incoming_);
}

// ---- Ripple (24) ----

void TWipeRipple::Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
                         const TCustomDIBX& incoming) {
  // The tables cover only the top-left quadrant of qw x qh pixels; DrawStep mirrors them to the
  // other three.
  TCustomWipe::Create(target, outgoing, incoming);
  const int32_t W = target.Width(), H = target.Height();
  qw_ = W / 2;
  qh_ = H / 2;
  // The ring is two thirds of the shorter half side: 160 for 640 x 480.
  len_ = std::min(qw_, qh_) * 2 / 3;
  const size_t count = size_t(qw_) * size_t(qh_);
  dist_.resize(count);
  cos_.resize(count);
  sin_.resize(count);
  for (int32_t y = 0; y < qh_; ++y)
    for (int32_t x = 0; x < qw_; ++x) {
      // The angle and rounded distance of each pixel from the centre, with cosine and sine in
      // 16.16 fixed point.
      const double dx = x - W / 2, dy = y - H / 2;
      const double phi = std::atan2(dy, dx);
      const size_t i = size_t(y) * size_t(qw_) + size_t(x);
      dist_[i] = static_cast<uint16_t>(RoundEven(std::hypot(dx, dy)));
      cos_[i] = RoundEven(std::cos(phi) * 65536);
      sin_[i] = RoundEven(std::sin(phi) * 65536);
    }
  BuildWave();
}

void TWipeRipple::SetParameter(int index, int32_t v) {
  TCustomWipe::SetParameter(index, v);
  if ((index & 1) == 0) BuildWave();
}

// A sawtooth from 0 towards p0 repeating every len_ / 4 ring positions; with len_ = 160 and p0 =
// 5, wave_[30] = 30 * 5 / 40 = 3.
void TWipeRipple::BuildWave() {
  wave_.assign(size_t(std::max(len_, 0)), 0);
  const int32_t period = len_ / 4;
  // Hardened: a screen below 12 pixels across has no wave period, so its wave stays flat (no
  // division by 0).
  if (period == 0) return;
  for (int32_t i = 0; i < len_; ++i)
    wave_[size_t(i)] = static_cast<int32_t>(int64_t{i % period} * params_[0] / period);
}

// Odd sizes leave the middle column and row outside the mirrored quadrants; they are drawn
// undisplaced, outgoing outside the ring and incoming from the ring inward.
// Hardened: the middle column and row of odd sizes are drawn, so no pixel keeps a stale picture.
void TWipeRipple::DrawMiddleLines(int64_t front) {
  const int32_t W = target_->Width(), H = target_->Height();
  const auto one = [&](int32_t x, int32_t y) {
    const int64_t n = RoundEven(std::hypot(double(x - W / 2), double(y - H / 2)));
    // The same outside test as DrawStep, without the ring's displacement.
    const bool outside = n + (len_ - 1) - front > len_ - 1;
    target_->SetPixel(x, y, (outside ? outgoing_ : incoming_)->GetPixel(x, y));
  };
  if (W % 2)
    for (int32_t y = 0; y < H; ++y)
      one(W / 2, y);
  if (H % 2)
    for (int32_t x = 0; x < W; ++x)
      one(x, H / 2);
}

void TWipeRipple::DrawStep() {
  const int32_t W = target_->Width(), H = target_->Height();
  // The front runs from 0 to the half diagonal plus the ring, so the ring passes every corner
  // before the end; for 640 x 480, S = 560.
  const int64_t S = RoundEven(std::hypot(double(H / 2), double(W / 2))) + len_;
  const int64_t front = int64_t{progress} * S / duration;
  const Pixels32 dst(*target_), out(*outgoing_), in(*incoming_);
  const auto put4 = [&](int32_t x, int32_t y, const Pixels32& src, int32_t sx, int32_t sy) {
    dst.Put(*target_, x, y, src.At(sx, sy));
    dst.Put(*target_, W - 1 - x, y, src.At(W - 1 - sx, sy));
    dst.Put(*target_, x, H - 1 - y, src.At(sx, H - 1 - sy));
    dst.Put(*target_, W - 1 - x, H - 1 - y, src.At(W - 1 - sx, H - 1 - sy));
  };
  for (int32_t y = 0; y < qh_; ++y)
    for (int32_t x = 0; x < qw_; ++x) {
      const size_t i = size_t(y) * size_t(qw_) + size_t(x);
      const int64_t n = dist_[i];
      // k > len_ - 1 means the front has not reached the pixel, and k < 0 means the ring has
      // passed it.
      const int64_t k = n + (len_ - 1) - front;
      if (k > len_ - 1) {
        put4(x, y, out, x, y);
        continue;
      }
      if (k < 0) {
        put4(x, y, in, x, y);
        continue;
      }
      // Inside the ring the incoming picture is sampled further out along the same angle. At half
      // of 640 x 480 the front is 280; a pixel 200 out has k = 79 and reads from radius 204.
      const int64_t moved = n + wave_[size_t(k)];
      const int64_t sx = moved * cos_[i] / 65536 + W / 2, sy = moved * sin_[i] / 65536 + H / 2;
      if (sx >= 0 && sx < W && sy >= 0 && sy < H)
        put4(x, y, in, int32_t(sx), int32_t(sy));
      else
        put4(x, y, in, x, y);
    }
  DrawMiddleLines(front);
}

// ---- Blur (25, 26) ----

// Two passes of running sums: each pixel costs the same whatever the radius, and the sums are
// exact, so the mean is that of the whole square.
void BoxBlur(const TCustomDIBX& src, int32_t r, TDIBX& out) {
  // out is first a plain copy of src, which is also the result when r is 0 or less or the picture
  // is empty.
  const int32_t W = src.Width(), H = src.Height();
  out.SetSize(W, H, 32);
  out.Assign(src);
  if (r <= 0 || W == 0 || H == 0) return;
  // Per pixel and channel: the sum over the row window, with its width.
  std::vector<uint32_t> rowSum(size_t(W) * size_t(H) * 3);
  std::vector<int32_t> rowCount(static_cast<size_t>(W));
  for (int32_t x = 0; x < W; ++x)
    rowCount[size_t(x)] = std::min(W - 1, x + r) - std::max(0, x - r) + 1;
  for (int32_t y = 0; y < H; ++y) {
    uint32_t s[3] = {0, 0, 0};
    // Subtracting with sign -1 wraps in unsigned arithmetic, but the window sums stay exact
    // because every wrap is undone by a later add.
    const auto add = [&](int32_t x, int sign) {
      const uint32_t p = src.GetPixel(x, y);
      for (int c = 0; c < 3; ++c)
        s[c] += uint32_t(sign) * ((p >> (16 - 8 * c)) & 255);
    };
    for (int32_t x = 0; x <= std::min(r, W - 1); ++x)
      add(x, 1);
    for (int32_t x = 0; x < W; ++x) {
      for (int c = 0; c < 3; ++c)
        rowSum[(size_t(y) * size_t(W) + size_t(x)) * 3 + size_t(c)] = s[c];
      // After storing column x the window moves to x + 1: add the pixel entering on the right,
      // drop the one leaving on the left.
      if (x + r + 1 < W) add(x + r + 1, 1);
      if (x - r >= 0) add(x - r, -1);
    }
  }
  for (int32_t x = 0; x < W; ++x) {
    uint64_t s[3] = {0, 0, 0};
    const auto add = [&](int32_t y, int sign) {
      for (int c = 0; c < 3; ++c)
        s[c] +=
            uint64_t(int64_t(sign)) * rowSum[(size_t(y) * size_t(W) + size_t(x)) * 3 + size_t(c)];
    };
    for (int32_t y = 0; y <= std::min(r, H - 1); ++y)
      add(y, 1);
    for (int32_t y = 0; y < H; ++y) {
      // The count is the clipped row width times the clipped column height, the number of pixels
      // in the square.
      const uint64_t count =
          uint64_t(rowCount[size_t(x)]) * uint64_t(std::min(H - 1, y + r) - std::max(0, y - r) + 1);
      uint32_t p = 0;
      for (int c = 0; c < 3; ++c)
        p |= uint32_t(s[c] / count) << (16 - 8 * c);
      out.SetPixel(x, y, p);
      if (y + r + 1 < H) add(y + r + 1, 1);
      if (y - r >= 0) add(y - r, -1);
    }
  }
}

void TWipeBlur::Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
                       const TCustomDIBX& incoming) {
  TCustomWipe::Create(target, outgoing, incoming);
  // The radius is a twentieth of the shorter side, 24 for 640 x 480; both blurred copies are made
  // once here.
  const int32_t r = std::min(target.Width(), target.Height()) / 20;
  BoxBlur(outgoing, r, blurOut_);
  BoxBlur(incoming, r, blurIn_);
}

void TWipeBlur::DrawStep() {
  // q runs 0..638: up to 255 the outgoing picture blurs, 256..383 the blurred pictures pass
  // through white or black, and from 384 the incoming picture sharpens.
  const int32_t q = Scaled(progress, 639, duration);
  if (q < 256 || q >= 384) {
    const bool first = q < 256;
    target_->Assign(first ? *outgoing_ : *incoming_);
    const TDIBX& blur = first ? blurOut_ : blurIn_;
    // The blurred copy is blended in with alpha q, and out again with 639 - q, which is 255 at q =
    // 384.
    const int32_t alpha = first ? q : 639 - q;
    if (alpha > 0) target_->DrawAlpha(0, 0, blur.Bounds(), blur, alpha);
    return;
  }
  // 256..319 brighten or darken the blurred outgoing by up to 252; 320..383 bring the blurred
  // incoming back from 252 to 0.
  const bool rising = q < 320;
  target_->Assign(rising ? blurOut_ : blurIn_);
  const uint32_t g = GrayOf(*target_, rising ? (q - 256) * 4 : (383 - q) * 4);
  if (black_)
    target_->SubRect(target_->Bounds(), g);
  else
    target_->AddRect(target_->Bounds(), g);
}

// ---- Crack (29) ----

void TWipeCrack::SetParameter(int index, int32_t v) {
  // Parameter 0 is the piece size, at least 16, and changing it redraws all pieces in a new random
  // order; parameter 1 is the delay between starts, at least 0, and only shifts the start times.
  if ((index & 1) == 0) {
    TCustomWipe::SetParameter(0, std::max(v, 16));
    if (target_) Rebuild();
    return;
  }
  TCustomWipe::SetParameter(1, std::max(v, 0));
  Restart();
}

void TWipeCrack::Rebuild() {
  const int32_t s = params_[0];
  const int32_t W = target_->Width(), H = target_->Height();
  // Pieces per row and column, rounded up, so the last ones can be cut off by the edge.
  const auto nx = static_cast<int32_t>((int64_t{W} + s - 1) / s);
  const auto ny = static_cast<int32_t>((int64_t{H} + s - 1) / s);
  fall_ = 0;
  // fall_ is the first age at which the path is below the screen; for H = 480 it is 495, as age
  // 494 gives 479.
  while ((5 * int64_t{fall_} * fall_ - 1500 * int64_t{fall_}) / 1000 < H)
    ++fall_;
  std::vector<int32_t> left(size_t(nx) * size_t(ny));
  for (size_t k = 0; k < left.size(); ++k)
    left[k] = int32_t(k);
  pieces_.clear();
  pieces_.reserve(left.size());
  while (!left.empty()) {
    // Each piece takes a random tile from those left, so the tiles fall in random order.
    const auto at = size_t(std::clamp(random_(int32_t(left.size())), 0, int32_t(left.size()) - 1));
    const int32_t tile = left[at];
    left.erase(left.begin() + std::ptrdiff_t(at));
    Piece p;
    p.column = tile % nx;
    p.row = tile / nx;
    // Horizontal drift in hundredths of a pixel per step of age.
    p.drift = random_(200) - 100;
    pieces_.push_back(p);
  }
  Restart();
}

void TWipeCrack::Restart() {
  for (size_t j = 0; j < pieces_.size(); ++j)
    pieces_[j].start = int64_t(j) * params_[1];
  // With the last start added to the fall time, the last piece leaves the screen as progress
  // reaches duration.
  lastStart_ = pieces_.empty() ? 0 : int64_t(pieces_.size() - 1) * params_[1];
}

size_t TWipeCrack::PiecesLeft() const {
  size_t n = 0;
  for (const Piece& p : pieces_)
    n += p.gone ? 0 : 1;
  return n;
}

void TWipeCrack::DrawStep() {
  // A target without pieces builds them here, after the parameters are set.
  if (pieces_.empty() && target_) Rebuild();
  const int32_t s = params_[0];
  const int32_t W = target_->Width(), H = target_->Height();
  // The last start may be near 2^42, so the product needs more than 64 bits.
  const auto b = static_cast<int64_t>(__int128{progress} * (fall_ + lastStart_) / duration);
  // The incoming picture is the base; pieces not yet started cover their tiles with the outgoing
  // picture.
  target_->Assign(*incoming_);
  const auto home = [&](const Piece& p) {
    return XYWH(p.column * s, p.row * s, std::min(s, W - p.column * s), std::min(s, H - p.row * s));
  };
  for (const Piece& p : pieces_)
    if (!p.gone && b < p.start) target_->Draw(p.column * s, p.row * s, home(p), *outgoing_);
  // Started pieces are drawn from the last to the first, so earlier pieces lie on top.
  for (size_t j = pieces_.size(); j-- > 0;) {
    Piece& p = pieces_[j];
    if (p.gone || b < p.start) continue;
    const int64_t a = b - p.start;
    // From the fall time on a piece is below the screen (the path only rises before a = 150).
    if (a >= fall_) {
      p.gone = true;
      continue;
    }
    const int64_t x = int64_t{p.column} * s + a * p.drift / 100;
    // The piece first rises to 112 pixels above its tile at age 150, is back at its tile at age
    // 300, then falls.
    const int64_t y = int64_t{p.row} * s + (5 * a * a - 1500 * a) / 1000;
    if (y >= H) {
      p.gone = true;
      continue;
    }
    if (x > -int64_t{s} && x < W && y > -int64_t{s})
      target_->Draw(int32_t(x), int32_t(y), home(p), *outgoing_);
  }
}

}  // namespace kova

namespace kova {

namespace {

// Each Args value is passed to the class's constructor, fixed for that type number; p0 and p1 are
// its default parameters.
template <typename T, auto... Args>
WipeTable::Entry Plain(int32_t p0 = 0, int32_t p1 = 0) {
  return {[](const WipeContext&) -> std::unique_ptr<TCustomWipe> {
            return std::make_unique<T>(Args...);
          },
          p0, p1};
}

}  // namespace

void RegisterEffectWipes(WipeTable& table) {
  using Level = TWipeLevel::Kind;
  table.Register(6, Plain<TWipeScroll, false>());
  table.Register(7, Plain<TWipeScroll, true>());
  table.Register(12, Plain<TWipeLevel, Level::kWhite>());
  table.Register(13, Plain<TWipeLevel, Level::kBlack>());
  table.Register(14, Plain<TWipeLevel, Level::kFlash>());
  table.Register(15, Plain<TWipeMosaic>());
  table.Register(16, Plain<TWipeSudare, false>());
  table.Register(17, Plain<TWipeSudare, true>());
  table.Register(18, Plain<TWipeSpot>());
  // Both types build the same class with the context; only type 21 passes true as the first
  // argument.
  for (const int type : {20, 21})
    table.Register(type, {[type](const WipeContext& c) -> std::unique_ptr<TCustomWipe> {
                     return std::make_unique<TWipeShadowLevel>(type == 21, c);
                   }});
  table.Register(22, Plain<TWipeSmallBig, false>());
  table.Register(23, Plain<TWipeSmallBig, true>());
  table.Register(24, Plain<TWipeRipple>(5, 0));
  table.Register(25, Plain<TWipeBlur, false>());
  table.Register(26, Plain<TWipeBlur, true>());
  table.Register(27, Plain<TWipeTwist, false>());
  table.Register(28, Plain<TWipeTwist, true>());
  // The pieces keep drawing from the player's generator whenever parameter 0 rebuilds them.
  table.Register(29, {[](const WipeContext& c) -> std::unique_ptr<TCustomWipe> {
                        return std::make_unique<TWipeCrack>([c](int32_t n) { return c.Random(n); });
                      },
                      64, 3});
  // Zoom's defaults become the centre of the title's screen instead of 0, 0.
  WipeTable::Entry zoom = Plain<TWipeZoomin>();
  zoom.centreOnScreen = true;
  table.Register(30, std::move(zoom));
  table.Register(32, Plain<TWipeRubber, false>());
  table.Register(33, Plain<TWipeRubber, true>());
}

}  // namespace kova
