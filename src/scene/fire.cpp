#include "scene/fire.h"

#include <algorithm>

#include "common/effect_random.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "gfx/surface.h"
#include "scene/motion.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

constexpr int32_t kPowerMax = 255;
constexpr int32_t kZoomUnit = 256;
// The rows kept burning at the bottom of the field.
constexpr int32_t kHotRows = 4;
// The noise scrolls one column sideways every this many rows.
constexpr int32_t kColumnEvery = 8;
// Strength of the additive drawing.
constexpr int32_t kDrawStrength = 255;
// A fire that was never given a Power cools with this base.
constexpr long double kCreationX = 4.5L;

constexpr std::array<uint32_t, 256> kPalette = {
    0x000000, 0x030100, 0x060200, 0x090300, 0x0C0400, 0x0F0600, 0x130700, 0x160800, 0x190900,
    0x1C0A00, 0x1F0C00, 0x230D01, 0x260E01, 0x290F01, 0x2C1101, 0x2F1201, 0x331301, 0x361401,
    0x391501, 0x3C1701, 0x3F1801, 0x421901, 0x461A02, 0x491C02, 0x4C1D02, 0x4F1E02, 0x521F02,
    0x562002, 0x592202, 0x5C2302, 0x5F2402, 0x622502, 0x662703, 0x672703, 0x682803, 0x6A2903,
    0x6B2903, 0x6C2A03, 0x6E2B03, 0x6F2C03, 0x712C03, 0x722D03, 0x732E03, 0x752E03, 0x762F03,
    0x783003, 0x793103, 0x7A3103, 0x7C3203, 0x7D3303, 0x7E3403, 0x803403, 0x813504, 0x833604,
    0x843604, 0x853704, 0x873804, 0x883904, 0x8A3904, 0x8B3A04, 0x8C3B04, 0x8E3C04, 0x8F3C04,
    0x913D04, 0x923E04, 0x933E04, 0x953F04, 0x964004, 0x974104, 0x994104, 0x9A4204, 0x9C4304,
    0x9D4405, 0x9E4405, 0xA04505, 0xA14605, 0xA34605, 0xA44705, 0xA54805, 0xA74905, 0xA84905,
    0xA94A05, 0xAB4B05, 0xAC4B05, 0xAE4C05, 0xAF4D05, 0xB04E05, 0xB24E05, 0xB34F05, 0xB55005,
    0xB65105, 0xB75105, 0xB95206, 0xBA5306, 0xBC5306, 0xBD5406, 0xBE5506, 0xC05606, 0xC15606,
    0xC25706, 0xC45806, 0xC55906, 0xC75906, 0xC85A06, 0xC95B06, 0xCB5B06, 0xCC5C06, 0xCE5D06,
    0xCF5E06, 0xD05E06, 0xD25F06, 0xD36006, 0xD56107, 0xD66207, 0xD66307, 0xD76507, 0xD76607,
    0xD86707, 0xD96808, 0xD96A08, 0xDA6B08, 0xDA6C08, 0xDB6D08, 0xDC6E08, 0xDC7008, 0xDD7108,
    0xDD7208, 0xDE7308, 0xDF7509, 0xDF7609, 0xE07709, 0xE07809, 0xE17A09, 0xE27B09, 0xE27C09,
    0xE37D09, 0xE47F0A, 0xE4800A, 0xE5810A, 0xE5820A, 0xE6840A, 0xE7850A, 0xE7860A, 0xE8870A,
    0xE9890B, 0xE98A0B, 0xEA8B0B, 0xEA8C0B, 0xEB8E0B, 0xEC8F0B, 0xEC900B, 0xED910B, 0xEE930C,
    0xEE940C, 0xEF950C, 0xEF960C, 0xF0980C, 0xF1990C, 0xF19A0C, 0xF29B0C, 0xF39D0D, 0xF39E0E,
    0xF39F0F, 0xF4A010, 0xF4A112, 0xF4A213, 0xF5A314, 0xF5A416, 0xF6A517, 0xF6A618, 0xF6A71A,
    0xF7A91B, 0xF7AA1C, 0xF7AB1E, 0xF8AC1F, 0xF8AD20, 0xF9AE22, 0xF9AF23, 0xF9B024, 0xFAB125,
    0xFAB227, 0xFAB328, 0xFBB529, 0xFBB62B, 0xFCB72C, 0xFCB82D, 0xFCB92F, 0xFDBA30, 0xFDBB31,
    0xFDBC33, 0xFEBD34, 0xFEBE35, 0xFFC037, 0xFFC038, 0xFFC13A, 0xFFC13C, 0xFFC23E, 0xFFC340,
    0xFFC342, 0xFFC444, 0xFFC446, 0xFFC548, 0xFFC64A, 0xFFC64B, 0xFFC74D, 0xFFC74F, 0xFFC851,
    0xFFC953, 0xFFC955, 0xFFCA57, 0xFFCA59, 0xFFCB5B, 0xFFCC5D, 0xFFCC5F, 0xFFCD60, 0xFFCD62,
    0xFFCE64, 0xFFCF66, 0xFFCF68, 0xFFD06A, 0xFFD06C, 0xFFD16E, 0xFFD270, 0xFFD272, 0xFFD373,
    0xFFD375, 0xFFD477, 0xFFD579, 0xFFD57B, 0xFFD67D, 0xFFD67F, 0xFFD781, 0xFFD883, 0xFFD885,
    0xFFD987, 0xFFD988, 0xFFDA8A, 0xFFDB8C, 0xFFDB8E, 0xFFDC90, 0xFFDC92, 0xFFDD94, 0xFFDE96,
    0xFFDE98, 0xFFDF9A, 0xFFDF9B, 0xFFE09D, 0xFFE19F, 0xFFE1A1, 0xFFE2A3, 0xFFE2A5, 0xFFE3A7,
    0xFFE4A9, 0xFFE4AB, 0xFFE5AD, 0xFFE6AF};

int32_t SatInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Tables ----

FireDecayTable FireDecayForX(long double x) {
  FireDecayTable t{};
  const auto last = static_cast<long double>(t.size() - 1);
  for (size_t s = 0; s < t.size(); ++s) {
    const long double e = (last - static_cast<long double>(s)) / last;
    const int64_t d = RoundHalfEven(static_cast<long double>(s) / (x - e * e * e * 0.05L));
    t[s] = static_cast<uint8_t>(std::clamp<int64_t>(d, 0, FireField::kHot));
  }
  return t;
}

FireDecayTable FireDecayForPower(int32_t power) {
  const int32_t p = std::clamp(power, 0, kPowerMax);
  return FireDecayForX(static_cast<long double>(128 - p) / 128 * 1.2825L + 4.2175L);
}

FireDecayTable FireCreationDecay() {
  return FireDecayForX(kCreationX);
}

const std::array<uint32_t, 256>& FirePalette32() {
  return kPalette;
}

// ---- Field ----

FireField::FireField() : field_(std::make_unique<TDIBX>(8, 8, 8)) {
  field_->SetColorKey(kEmpty);
}
FireField::~FireField() = default;

bool FireField::Simulated(int64_t width, int64_t height) {
  return width >= kMinWidth && height >= kMinHeight && width <= kMaxPictureSide &&
         height <= kMaxPictureSide && width * height <= kMaxCells;
}

int32_t FireField::Width() const {
  return ready_ ? field_->Width() : 0;
}
int32_t FireField::Height() const {
  return ready_ ? field_->Height() : 0;
}

uint8_t FireField::Cell(int32_t x, int32_t y) const {
  if (!ready_ || x < 0 || x >= Width()) throw Error("fire cell outside the field");
  return field_->Row(y)[x];
}

uint8_t* FireField::Row(int32_t y) {
  return field_->Row(y);
}

void FireField::FillRows(int32_t from, int32_t to, uint8_t value) {
  for (int32_t y = from; y < to; ++y)
    std::fill_n(Row(y), field_->Width(), value);
}

bool FireField::SetUp(int32_t width, int32_t height, EffectRandom& random) {
  // Hardened: fields under 3 x 4 cells (the step divides by their size and writes the hot rows
  // and neighbours), above 4,194,304 cells or wider or taller than a bitmap may be are neither
  // simulated nor drawn, because the small ones would fault and the large ones stall the frame.
  if (!Simulated(width, height)) {
    ready_ = false;
    noise_.clear();
    rowWrap_.clear();
    columnWrap_.clear();
    field_->SetSize(8, 8, 8);
    return false;
  }
  if (field_->Width() != width || field_->Height() != height) field_->SetSize(width, height, 8);
  rowOffset_ = columnOffset_ = 0;
  noise_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (uint8_t& n : noise_)
    n = static_cast<uint8_t>(random.Below(kNoiseRange));
  rowWrap_.resize(2 * static_cast<size_t>(height));
  for (size_t i = 0; i < rowWrap_.size(); ++i)
    rowWrap_[i] = static_cast<int32_t>(i % height);
  columnWrap_.resize(2 * static_cast<size_t>(width));
  for (size_t i = 0; i < columnWrap_.size(); ++i)
    columnWrap_[i] = static_cast<int32_t>(i % width);
  for (size_t i = 0; i < floor_.size(); ++i)
    floor_[i] = static_cast<uint8_t>(std::max<size_t>(i, kEmpty));
  ready_ = true;
  FillRows(0, height, kEmpty);
  return true;
}

// The cell written lies one row above the cell whose four neighbours are summed, and that sum
// takes in the cell below it: heat reaches up to two rows higher per step. Titles were tuned
// against this arithmetic, so the flame front climbs that fast here too.
void FireField::Step(const FireDecayTable& decay) {
  if (!ready_) return;
  ++steps_;
  const int32_t w = field_->Width(), h = field_->Height();
  rowOffset_ = (rowOffset_ + 1) % h;
  if (rowOffset_ % kColumnEvery == 0) columnOffset_ = (columnOffset_ + 1) % w;
  FillRows(h - kHotRows, h, kHot);
  for (int32_t y = 1; y <= h - 2; ++y) {
    uint8_t* up = Row(y - 1);
    const uint8_t* row = Row(y);
    const uint8_t* down = Row(y + 1);
    const uint8_t* noise = noise_.data() + static_cast<size_t>(rowWrap_[rowOffset_ + y]) * w;
    const int32_t* columns = columnWrap_.data() + columnOffset_;
    for (int32_t x = 1; x <= w - 2; ++x) {
      const int32_t s = row[x - 1] + row[x + 1] + up[x] + down[x];
      const int32_t v = decay[static_cast<size_t>(s)] - noise[columns[x]];
      up[x] = floor_[static_cast<size_t>(std::max(v, 0))];
    }
  }
}

// ---- Control ----

TKovaFire::TKovaFire(TKovaBaseList* owner) : TKovaControl(owner), decay_(FireCreationDecay()) {}

void TKovaFire::FollowSize() {
  SetWidth(SatInt(int64_t{origWidth_} * zoomX_ / kZoomUnit));
  SetHeight(SatInt(int64_t{origHeight_} * zoomY_ / kZoomUnit));
}

// Power reads 0 until it is set, although the creation table belongs to no integer Power (its
// base 4.5 lies near Power 100): the record saves that 0, so a loaded fire that never had a
// Power burns with the Power-0 table, as one whose title set 0.
void TKovaFire::SetPower(int32_t v) {
  power_ = std::clamp(v, 0, kPowerMax);
  decay_ = FireDecayForPower(power_);
}

void TKovaFire::SetOrigWidth(int32_t v) {
  if (v == origWidth_) return;
  origWidth_ = v;
  initialised_ = false;
  FollowSize();
}

void TKovaFire::SetOrigHeight(int32_t v) {
  if (v == origHeight_) return;
  origHeight_ = v;
  initialised_ = false;
  FollowSize();
}

void TKovaFire::SetZoomX(int32_t v) {
  zoomX_ = v <= 0 ? 1 : v;
  FollowSize();
}

void TKovaFire::SetZoomY(int32_t v) {
  zoomY_ = v <= 0 ? 1 : v;
  FollowSize();
}

bool TKovaFire::Update() {
  if (TKovaControl::Update()) return true;
  if (!initialised_) {
    field_.SetUp(origWidth_, origHeight_, EffectRandomOf(owner_));
    initialised_ = true;
    Invalidate();
    return false;
  }
  if (!AniPaused() && owner_) Tick();
  return false;
}

void TKovaFire::Tick() {
  const int64_t total = int64_t{accumulator_} + owner_->FrameDelta();
  if (total < kStepMs) {
    accumulator_ = SatInt(total);
    return;
  }
  accumulator_ = static_cast<int32_t>(total % kStepMs);
  if (!field_.Ready()) return;
  field_.Step(decay_);
  Invalidate();
}

void TKovaFire::Draw(TCustomDIBX& target) {
  if (field_.Ready()) {
    const TDIBX& pic = field_.Picture();
    const auto& palette = FirePalette32();
    if (zoomX_ == kZoomUnit && zoomY_ == kZoomUnit) {
      target.DrawTableAdd(ScreenLeft(), ScreenTop(), palette, kDrawStrength, false, false,
                          FireField::kEmpty, pic.Bounds(), pic);
    } else {
      // Hardened: a zoomed fire is drawn clipped to the target (the stretch walks only the
      // pixels inside its clip area), because one zoomed far beyond the screen would otherwise
      // write outside it.
      target.StretchTableAdd(ScreenRect(), palette, kDrawStrength, FireField::kEmpty, pic.Bounds(),
                             pic);
    }
  }
  DrawChildren(target);
}

PropValue TKovaFire::GetProp(int code) {
  switch (code) {
    case PR_POWER:
      return PropValue::Int(power_);
    case PR_ORIGWIDTH:
      return PropValue::Int(origWidth_);
    case PR_ORIGHEIGHT:
      return PropValue::Int(origHeight_);
    case PR_ZOOMX:
      return PropValue::Int(zoomX_);
    case PR_ZOOMY:
      return PropValue::Int(zoomY_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_PLAYING:
      return PropValue::Bool(!paused_ && !AniPaused());
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaFire::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_POWER:
      SetPower(v.i);
      break;
    case PR_ORIGWIDTH:
      SetOrigWidth(v.i);
      break;
    case PR_ORIGHEIGHT:
      SetOrigHeight(v.i);
      break;
    case PR_ZOOMX:
      SetZoomX(v.i);
      break;
    case PR_ZOOMY:
      SetZoomY(v.i);
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_WIDTH:
    case PR_HEIGHT:
      // The size follows the cell counts and the zooms.
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

void TKovaFire::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  w.I32(power_);
  w.I32(origWidth_);
  w.I32(origHeight_);
  w.I32(zoomX_);
  WriteSceneString(w, onIdle_);
  w.U8(paused_);
  w.I32(zoomY_);
}

void TKovaFire::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  SetPower(r.I32());
  origWidth_ = r.I32();
  origHeight_ = r.I32();
  initialised_ = false;
  SetZoomX(r.I32());
  if (version >= 104) {
    onIdle_ = ReadSceneString(r);
    paused_ = r.U8() != 0;
    SetZoomY(r.I32());
  }
}

}  // namespace kova
