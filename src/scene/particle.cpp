#include "scene/particle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "common/effect_random.h"
#include "common/error.h"
#include "common/saturate.h"
#include "expr/value.h"
#include "scene/box.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;
constexpr int32_t P = kParticleStepMs;

// Hardened: every float-to-integer conversion of the laws saturates and maps NaN to 0, because
// their products (P1 x B^2, sin x (P2 + C)) grow without bound.
int32_t Saturate(long double v) {
  if (std::isnan(v)) return 0;
  if (v <= INT32_MIN) return INT32_MIN;
  if (v >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}
int32_t Trunc(long double v) {
  return Saturate(std::trunc(v));
}
int32_t Round(long double v) {
  if (std::isnan(v)) return 0;
  return Saturate(static_cast<long double>(RoundHalfEven(std::clamp<long double>(v, -4e18L, 4e18L))));
}
int32_t Plus(int32_t a, int64_t b) {
  return Sat32(int64_t{a} + b);
}

// The codes of the three params are not consecutive.
int ParamIndex(int code) {
  return code == PR_PARAM1 ? 0 : code == PR_PARAM2 ? 1 : 2;
}

}  // namespace

long double SanitizedParam(long double v) {
  if (std::isnan(v)) return 0;
  if (std::isinf(v)) return v > 0 ? LDBL_MAX : -LDBL_MAX;
  if (std::fpclassify(v) == FP_SUBNORMAL) return 0;
  return v;
}

// ---------------------------------------------------------------------------------------------
// TKovaMotionParticle

bool TKovaMotionParticle::Show(TKovaBaseList& scene, TKovaControl& particle, int32_t ageMs) {
  film_->SetMotionControl(&scene, particle.Id());
  if (ageMs == 0) film_->SetBasePriority(particle.GetPriority());
  // A relative film moves the particle about the place its law has taken it to.
  film_->SetMotionBase(film_->Relative() ? Point{particle.Left(), particle.Top()} : Point{0, 0});
  int32_t frame = FilmFrameOfMs(ageMs);
  const int32_t total = film_->TotalFrames();
  finished_ = frame >= total;
  if (finished_) frame = std::max(total - 1, 0);
  film_->ShowFrame(frame);
  return finished_;
}

// ---------------------------------------------------------------------------------------------
// TKovaParticleImages

TKovaParticleImages::TKovaParticleImages(TKovaBaseList* owner, TKovaParticle& emitter, int law)
    : TKovaCustomImages(owner), emitterId_(emitter.Id()), law_(law) {
  ignoreMouse_ = 1;
}

// The emitter is the parent the particle was made under; a particle moved elsewhere has none
// and ends at its next update.
TKovaParticle* TKovaParticleImages::Emitter() const {
  auto* e = dynamic_cast<TKovaParticle*>(parent_);
  return e && e->Id() == emitterId_ ? e : nullptr;
}

TKovaImageList* TKovaParticleImages::ShownList() const {
  TKovaParticle* e = Emitter();
  return e ? e->Frames() : nullptr;
}

void TKovaParticleImages::Init(EffectRandom& random) {
  SetOffsetX(width_ / 2);
  SetOffsetY(height_ / 2);
  const TKovaParticle* e = Emitter();
  const int32_t ew = e ? e->Width() : 0, eh = e ? e->Height() : 0;
  switch (law_) {
    case 1:
      originX_ = left_;
      originY_ = top_;
      c_ = 0;
      d_ = random.Real() * 0.02L + 0.02L;
      if (p_[0] <= 0) p_[0] = 0.1L;
      if (p_[2] > p_[1]) c_ = random.Real() * (p_[2] - p_[1]);
      break;
    case 2: {
      originX_ = left_;
      originY_ = top_;
      e_ = random.Real() * kTwoPi;
      f_ = p_[0] + 0.1L;
      SetLeft(Plus(originX_, Round(f_ * std::cos(e_))));
      SetTop(Plus(originY_, Round(f_ * std::sin(e_))));
      // The farthest corner of the emitter: the particle dies once the burst has passed it.
      const long double cx = originX_ >= ew / 2.0L ? 0 : ew;
      const long double cy = originY_ >= eh / 2.0L ? 0 : eh;
      g_ = std::hypot(cx - originX_, cy - originY_);
      p_[2] = random.Real() * 0.3L * p_[2] + 0.7L * p_[2];
      break;
    }
    case 3:
      p_[1] = (p_[2] - p_[1]) * random.Real() + p_[1];
      a_ = left_;
      originY_ = top_;
      break;
    case 4:
      originX_ = left_;
      b_ = top_;
      c_ = random.Real() * (p_[1] * 0.5L * 0.05L) + p_[1] * 0.5L * 0.95L;
      f_ = random.Real() * p_[2] * 0.5L + p_[2] * 0.5L;
      break;
    default:
      break;
  }
}

void TKovaParticleImages::Step(int32_t n) {
  if (n <= 0 || dead_) return;
  const TKovaParticle* e = Emitter();
  const int32_t ew = e ? e->Width() : 0, eh = e ? e->Height() : 0;
  // Particles a motion animates are judged on their screen rectangle at their update instead.
  const bool byAnchor = !(e && e->ParticleMotion());
  age_ = Plus(age_, int64_t{n} * P);
  switch (law_) {
    case 1: {
      e_ += d_ * n;
      SetLeft(Plus(originX_, Round(std::sin(e_) * (p_[1] + c_))));
      b_ += n * p_[0];
      if (b_ >= 1) {
        const long double whole = std::trunc(b_);
        SetTop(Plus(top_, Trunc(whole)));
        b_ -= whole;
      }
      if (byAnchor && top_ >= eh) dead_ = true;
      break;
    }
    case 2:
      // Hardened: the turn is applied once per step, not once per call, so catch-up steps
      // place the spiral where steady frames do: n - 1 growths and turns, the placing, then the
      // last of each.
      if (n > 1) {
        f_ *= std::pow(p_[1], static_cast<long double>(n - 1));
        e_ += p_[2] * (n - 1);
      }
      // A radius beyond the 32-bit range (or no number at all) ends the particle.
      if (!(std::fabs(f_) <= 2147483647.0L)) {
        dead_ = true;
        break;
      }
      SetLeft(Plus(originX_, Round(std::cos(e_) * f_)));
      SetTop(Plus(originY_, Round(std::sin(e_) * f_)));
      f_ *= p_[1];
      if (f_ >= g_) dead_ = true;
      e_ += p_[2];
      break;
    case 3:
      a_ += n * p_[1];
      SetLeft(Trunc(a_));
      b_ += n;
      SetTop(Plus(originY_, -int64_t{Trunc(p_[0] * b_ * b_)}));
      if (byAnchor) {
        const int64_t bottom = int64_t{top_} + height_;
        if (p_[1] >= 0)
          dead_ = left_ >= ew || bottom < 0;
        else
          dead_ = int64_t{left_} + width_ < 0 || bottom < 0;
      }
      break;
    case 4: {
      e_ += n * f_;
      if (e_ > kTwoPi) e_ = e_ <= 2 * kTwoPi ? e_ - kTwoPi : std::fmod(e_, kTwoPi);
      const long double g = std::fabs(std::cos(e_ / 2)) * 0.5L + 0.5L;
      const int32_t zoom = Round(g * 256);
      SetProp(PR_ZOOMX, PropValue::Int(zoom));
      SetProp(PR_ZOOMY, PropValue::Int(zoom));
      SetLeft(Plus(originX_, Trunc(g * std::sin(e_) * c_)));
      // Hardened: the rise is applied once per step, not once per call (as the turn of law 2).
      b_ -= p_[0] * n;
      SetTop(Trunc(b_));
      // -1000 at the back of the helix, 1000 in front.
      SetPriority(Round((g - 0.5L) / 0.5L * 2000 - 1000));
      if (byAnchor && int64_t{top_} + height_ < 0) dead_ = true;
      break;
    }
    default:
      dead_ = true;
      break;
  }
}

bool TKovaParticleImages::OutsideByRect(const TKovaParticle& e) const {
  const Rect r = ScreenRect();
  const int64_t left = int64_t{r.left} - e.ScreenLeft(), top = int64_t{r.top} - e.ScreenTop();
  const int64_t right = int64_t{r.right} - e.ScreenLeft();
  const int64_t bottom = int64_t{r.bottom} - e.ScreenTop();
  switch (law_) {
    case 1:
      return top >= e.Height();
    case 3:
      if (p_[1] >= 0) return !(left < e.Width() && bottom >= 0);
      return !(right >= 0 && bottom >= 0);
    case 4:
      return bottom < 0;
    default:
      return false;
  }
}

bool TKovaParticleImages::Leave() {
  if (TKovaParticle* e = Emitter()) e->Forget(Id());
  return true;
}

bool TKovaParticleImages::Update() {
  TKovaParticle* e = Emitter();
  if (dead_ || !e) return Leave();
  if (TKovaMotionParticle* m = e->ParticleMotion()) {
    motionShown_ = true;
    if (m->Show(*owner_, *this, age_)) return Leave();
    return OutsideByRect(*e) && Leave();
  }
  motionShown_ = false;
  return TKovaCustomImages::Update();
}

// ---------------------------------------------------------------------------------------------
// TKovaParticle

TKovaParticle::~TKovaParticle() = default;

void TKovaParticle::SetExpressions(PageExpr x, PageExpr y, PageExpr interval) {
  xExpr_ = std::move(x);
  yExpr_ = std::move(y);
  intervalExpr_ = std::move(interval);
}

std::optional<int32_t> TKovaParticle::Evaluate(const PageExpr& e) const {
  if (e.Empty() || !owner_ || !owner_->Services() || !owner_->Services()->evaluate)
    return std::nullopt;
  const TCustomParam* v = owner_->Services()->evaluate(e);
  if (!v) return std::nullopt;
  return v->AsInt();
}

long double TKovaParticle::GetParam(int i) const {
  return i >= 0 && i < 3 ? params_[static_cast<size_t>(i)] : 0;
}

void TKovaParticle::SetParam(int i, long double v) {
  if (i >= 0 && i < 3) params_[static_cast<size_t>(i)] = v;
}

std::vector<TKovaParticleImages*> TKovaParticle::Particles() const {
  std::vector<TKovaParticleImages*> out;
  out.reserve(particles_.size());
  for (uint32_t id : particles_)
    if (auto* p = owner_ ? dynamic_cast<TKovaParticleImages*>(owner_->Get(id)) : nullptr)
      out.push_back(p);
  return out;
}

void TKovaParticle::Forget(uint32_t particle) {
  // Particles mostly die oldest first, so the search is short.
  const auto it = std::find(particles_.begin(), particles_.end(), particle);
  if (it != particles_.end()) particles_.erase(it);
}

// Particles a script deleted leave the list here; those that died left it themselves.
void TKovaParticle::PruneParticles() {
  std::erase_if(particles_, [this](uint32_t id) { return !owner_->Get(id); });
}

void TKovaParticle::DeleteParticles() {
  std::vector<uint32_t> ids;
  ids.swap(particles_);
  for (uint32_t id : ids)
    if (TKovaObject* p = owner_ ? owner_->Get(id) : nullptr) owner_->DeleteObject(p);
}

void TKovaParticle::SetSource(const std::string& name) {
  if (name == source_) return;
  source_ = name;
  // Hardened: the scene's update visits a snapshot of ids, so deleting the particles here needs
  // no patch of its position.
  DeleteParticles();
  frames_.Clear();
  particleMotion_.reset();
  state_ = 0;
  if (!owner_) return;
  if (IsPictureFile(name)) {
    TVellCollection* cache = owner_->Services() ? owner_->Services()->pictures : nullptr;
    if (cache) frames_.Load(&frames_, *cache, name, false);
  } else if (IsMotionFile(name) && owner_->FilmLoader()) {
    particleMotion_ = std::make_unique<TKovaMotionParticle>(owner_->FilmLoader()(*owner_, name));
  }
}

bool TKovaParticle::Update() {
  if (TKovaControl::Update()) return true;
  if (AniPaused() || !owner_) return false;
  const int32_t delta = std::max(owner_->FrameDelta(), 0);
  const auto advance = [&] {
    const int64_t ms = int64_t{stepRemainder_} + delta;
    stepRemainder_ = static_cast<int32_t>(ms % P);
    return Sat32(ms / P);
  };
  switch (state_) {
    case 0: {
      state_ = 1;
      // Hardened: a warm-up beyond a minute is simulated as one minute.
      const int32_t warm = std::clamp(warmUp_, 0, kMaxWarmUpMs);
      stepRemainder_ = warm % P;
      countdown_ = 0;
      Emit(warm / P, true);
      return false;
    }
    case 1:
      Emit(advance(), true);
      if (duration_ > 0) {
        duration_ = Plus(duration_, -int64_t{delta});
        if (duration_ <= 0) state_ = 2;
      }
      return false;
    default:
      PruneParticles();
      if (particles_.empty()) return true;
      Emit(advance(), false);
      return false;
  }
}

void TKovaParticle::Emit(int32_t n, bool spawn) {
  if (spawn) countdown_ = Plus(countdown_, -int64_t{n} * P);
  if (n > 0) {
    PruneParticles();
    // Newest first.
    for (size_t i = particles_.size(); i-- > 0;)
      if (auto* p = dynamic_cast<TKovaParticleImages*>(owner_->Get(particles_[i]))) p->Step(n);
  }
  if (!spawn || partMotion_ == 0) return;
  int64_t msLeft = int64_t{n} * P;
  EffectRandom& random = EffectRandomOf(owner_);
  for (int tries = 0; countdown_ <= 0; ++tries) {
    if (tries == kMaxSpawnsPerUpdate) {
      // Hardened: the rest of a backlog is dropped; spawning goes on in the next update.
      countdown_ = 0;
      return;
    }
    const Spawn s = NextSpawn(random);
    if (s.interval) {
      const int32_t interval = *s.interval < 3 ? 2 : *s.interval;
      countdown_ = Plus(countdown_, interval);
      msLeft -= interval;
    } else {
      countdown_ = P;
      msLeft -= P;
    }
    // Hardened: at the cap of live particles this spawn is skipped; the living ones stay.
    if (particles_.size() < kMaxLiveParticles) MakeParticle(s, msLeft, random);
  }
}

TKovaParticle::Spawn TKovaParticle::NextSpawn(EffectRandom& random) {
  Spawn s;
  if (filmEmitter_) {
    const TKovaParticleParam& f = *filmEmitter_;
    s.x = Plus(f.xBase, random.Below(f.xSpread));
    s.y = Plus(f.yBase, random.Below(f.ySpread));
    s.interval = Plus(f.intervalBase, random.Below(f.intervalSpread));
    return s;
  }
  s.interval = Evaluate(intervalExpr_);
  s.x = Evaluate(xExpr_).value_or(0);
  s.y = Evaluate(yExpr_).value_or(0);
  return s;
}

void TKovaParticle::MakeParticle(const Spawn& s, int64_t msLeft, EffectRandom& random) {
  auto* p = owner_->Make<TKovaParticleImages>(*this, partMotion_);
  // Hardened: particles are numbered on from the emitter's own counter rather than by the
  // smallest free number, so that a burst of thousands is named in linear time. The names stay
  // internal and unique.
  const std::string prefix = std::string("\x01") + GetName() + "\x01";
  std::string name;
  do {
    name = prefix + std::to_string(nextParticleName_++);
  } while (owner_->FirstNamed(name));
  p->SetName(name);
  p->SetParent(this);
  p->SetLeft(s.x);
  p->SetTop(s.y);
  p->SetProp(PR_ALPHA, PropValue::Int(alpha_));
  for (int i = 0; i < 3; ++i)
    p->SetParam(i, params_[static_cast<size_t>(i)]);
  if (!frames_.Empty()) p->SetIndex(0);
  p->Init(random);
  // Particles made within one frame are spread over it.
  if (msLeft > 0) p->Step(Sat32(msLeft / P));
  particles_.push_back(p->Id());
}

PropValue TKovaParticle::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_INDEX:
      return PropValue::Int(warmUp_);
    case PR_PARTMOTION:
      return PropValue::Int(partMotion_);
    case PR_PARAM1:
    case PR_PARAM2:
    case PR_PARAM3:
      return PropValue::Float(GetParam(ParamIndex(code)));
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_DURATION:
      return PropValue::Int(duration_);
    case PR_PLAYING:
      if (particleMotion_ && particleMotion_->Finished()) return PropValue::Bool(false);
      return PropValue::Bool(!paused_ && !AniPaused());
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaParticle::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_ALPHA:
      alpha_ = v.i;
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_INDEX:
      warmUp_ = v.i;
      break;
    case PR_PARTMOTION: {
      const auto law = static_cast<uint8_t>(v.i);
      if (law != partMotion_) {
        partMotion_ = law;
        state_ = 0;
      }
      break;
    }
    case PR_PARAM1:
    case PR_PARAM2:
    case PR_PARAM3:
      SetParam(ParamIndex(code), v.f);
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_DURATION:
      duration_ = v.i;
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

namespace {

void WriteExpr(ByteWriter& w, const PageExpr& e) {
  static const Bytes kEmpty = {0, 0, 0, 0};
  w.Raw(e.Stored().empty() ? std::span<const uint8_t>(kEmpty) : e.Stored());
}

}  // namespace

void TKovaParticle::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  WriteExpr(w, xExpr_);
  WriteExpr(w, yExpr_);
  WriteExpr(w, intervalExpr_);
  WriteSceneString(w, source_);
  w.U8(partMotion_);
  for (long double p : params_)
    w.F80(p);
  w.I32(alpha_);
  w.I32(warmUp_);
  WriteSceneString(w, onIdle_);
  w.U8(paused_);
  w.I32(duration_);
}

void TKovaParticle::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  xExpr_ = ReadPageExpr(r);
  yExpr_ = ReadPageExpr(r);
  intervalExpr_ = ReadPageExpr(r);
  std::string source = ReadSceneString(r);
  // A source that can no longer be read costs the emitter its particles, not the whole save.
  try {
    SetSource(source);
  } catch (const Error&) {
    source_ = std::move(source);
  }
  partMotion_ = r.U8();
  // Hardened: NaN, infinite and denormal Params from a save are made safe numbers.
  for (long double& p : params_)
    p = SanitizedParam(r.F80());
  alpha_ = r.I32();
  if (version > 103) {
    warmUp_ = r.I32();
    onIdle_ = ReadSceneString(r);
    paused_ = r.U8() != 0;
    duration_ = r.I32();
  }
  // Emission starts again; the particles themselves are never saved.
  state_ = 0;
}

}  // namespace kova
