#include "gfx/wipe.h"

#include <algorithm>
#include <cmath>

#include "common/title_files.h"

namespace kova {

int32_t WipeContext::Random(int32_t n) const {
  if (n <= 1) return 0;
  if (random) return std::clamp(random(n), 0, n - 1);
  // Hardened: without the player's generator a transition draws from one seeded with 0, so a run
  // without a player (a tool, a test) is repeatable.
  return fallback_(n);
}

int32_t SeededRandom::operator()(int32_t n) {
  seed_ = seed_ * 0x08088405u + 1u;
  if (n <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(seed_) * static_cast<uint32_t>(n)) >> 32);
}

void TCustomWipe::Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
                         const TCustomDIBX& incoming) {
  target_ = &target;
  incoming_ = &incoming;
  outgoing_ = &outgoing;
}

bool TCustomWipe::Step() {
  updateRect_ = {0, 0, target_->Width(), target_->Height()};
  // Hardened: a duration below 1 counts as 1 ms, because the steps divide by it; such a
  // transition still draws its first frame.
  if (duration < 1) duration = 1;
  if (progress >= duration) return true;
  DrawStep();
  return false;
}

void TWipeFade::DrawStep() {
  const int64_t d = duration, t = progress;
  const double c = static_cast<double>(d - t - 1) / static_cast<double>(d);
  // Rounding to nearest with ties to even, as the default floating-point mode does.
  const auto x = static_cast<int32_t>(std::nearbyint(c * params_[0]));
  const auto y = static_cast<int32_t>(std::nearbyint(c * params_[1]));
  target_->Assign(*outgoing_);
  const auto alpha = static_cast<int32_t>(t * 256 / d);
  if (alpha > 0)
    target_->DrawAlpha(x, y, {0, 0, incoming_->Width(), incoming_->Height()}, *incoming_, alpha);
}

const WipeTable::Entry* WipeTable::Find(int type) const {
  const auto it = entries_.find(type);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<int> WipeTable::Types() const {
  std::vector<int> types;
  for (const auto& [type, entry] : entries_)
    types.push_back(type);
  return types;
}

std::unique_ptr<TCustomWipe> WipeTable::Create(int type, TCustomDIBX& target,
                                               const TCustomDIBX& outgoing,
                                               const TCustomDIBX& incoming,
                                               const WipeContext& context) const {
  const Entry* e = Find(type);
  if (!e || !e->make) return nullptr;
  std::unique_ptr<TCustomWipe> w = e->make(context);
  if (!w) return nullptr;
  w->Create(target, outgoing, incoming);
  w->SetParameter(0, e->centreOnScreen ? context.screenWidth / 2 : e->p0);
  w->SetParameter(1, e->centreOnScreen ? context.screenHeight / 2 : e->p1);
  return w;
}

void RegisterFadeWipe(WipeTable& table) {
  table.Register(1, {[](const WipeContext&) { return std::make_unique<TWipeFade>(); }, 0, 0});
}

const WipeTable& BuiltinWipes() {
  static const WipeTable table = [] {
    WipeTable t;
    RegisterFadeWipe(t);
    RegisterMaskWipes(t);
    RegisterEffectWipes(t);
    // Further families register here.
    return t;
  }();
  return table;
}

std::unique_ptr<TCustomWipe> CreateWipe(int type, TCustomDIBX& target, const TCustomDIBX& outgoing,
                                        const TCustomDIBX& incoming, const WipeContext& context) {
  return BuiltinWipes().Create(type, target, outgoing, incoming, context);
}

void TWipeRuleMap::Build(int32_t width, int32_t height, const TCustomDIBX* rule, bool reverse) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  values_.assign(static_cast<size_t>(width_) * height_, 0);
  if (!rule || rule->IsEmpty()) return;
  const int32_t rw = rule->Width(), rh = rule->Height();
  // One row of the picture's values at a time, tiled across.
  std::vector<int32_t> grays(static_cast<size_t>(rw));
  for (int32_t y = 0; y < height_; ++y) {
    const int32_t ry = y % rh;
    for (int32_t x = 0; x < rw; ++x) {
      const uint32_t c = rule->GetPixel(x, ry);
      const int32_t sum = static_cast<int32_t>(((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255));
      const auto gray = static_cast<int32_t>(std::nearbyint(sum / 3.0));
      grays[static_cast<size_t>(x)] = (reverse ? 255 - gray : gray) - 255;
    }
    int32_t* row = values_.data() + static_cast<size_t>(y) * width_;
    for (int32_t x = 0; x < width_; ++x)
      row[x] = grays[static_cast<size_t>(x % rw)];
  }
}

// Read by content like every picture, so a bitmap or PNG file serves as well as a layered one.
std::unique_ptr<TCustomDIBX> LoadRulePicture(const WipeContext& context, const std::string& name) {
  if (name.empty() || !context.files) return nullptr;
  if (context.ensureFile ? !context.ensureFile(name) : !context.files->FileExists(name))
    return nullptr;
  const std::optional<Bytes> data = context.files->ReadFile(name);
  if (!data || data->empty()) return nullptr;
  auto pic = std::make_unique<TDIBX>(1, 1, 32);
  pic->SetSize(0, 0, 32);
  pic->LoadFromBytes(*data, name, context.protectionCode);
  if (pic->IsEmpty()) return nullptr;
  return pic;
}

}  // namespace kova
