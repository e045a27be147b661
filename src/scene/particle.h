// Particles: an emitter that spawns small pictures and moves each by one of four laws (a drifting
// fall, a spiral burst, a rising arc, a rising helix), optionally animating every particle with
// one shared motion file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/image_list.h"
#include "scene/images.h"
#include "scene/motion.h"
#include "scene/object.h"
#include "script/page.h"

namespace kova {

class EffectRandom;
class TKovaParticle;

// The fixed step of the laws: the shell's frame period.
inline constexpr int32_t kParticleStepMs = 16;
// Hardened: bounds on what one emitter may make, because hostile or careless settings (an
// interval of 2 ms, laws whose particles never die) would otherwise grow without end.
inline constexpr int32_t kMaxWarmUpMs = 60'000;
inline constexpr int kMaxSpawnsPerUpdate = 2'000;
inline constexpr size_t kMaxLiveParticles = 4'096;

// Spawn values a film's particle track sets instead of the emitter's expressions.
struct TKovaParticleParam {
  int32_t xBase = 0, yBase = 0, xSpread = 0, ySpread = 0;
  // The interval's centre minus half its spread.
  int32_t intervalBase = 0, intervalSpread = 0;
};

// The motion of a ".kmt" source, one film shared by every particle of an emitter: each particle
// shows the frame of its own age.
class TKovaMotionParticle {
 public:
  explicit TKovaMotionParticle(std::unique_ptr<MotionFilm> film) : film_(std::move(film)) {}
  // Shows the frame of `ageMs` on the particle; true when the film has ended for it (its last
  // frame is shown).
  bool Show(TKovaBaseList& scene, TKovaControl& particle, int32_t ageMs);
  // The last particle shown had reached the end.
  bool Finished() const { return finished_; }

 private:
  std::unique_ptr<MotionFilm> film_;
  bool finished_ = false;
};

// One particle: a child of its emitter showing the emitter's frames (always repeating), moved by
// its law.
class TKovaParticleImages : public TKovaCustomImages {
 public:
  TKovaParticleImages(TKovaBaseList* owner, TKovaParticle& emitter, int law);
  int GetCompoType() const override { return LT_IMAGES; }
  bool WantsAutoName() const override { return false; }
  bool HasMotion() const override { return motionShown_; }
  bool Update() override;

  // The law's set-up, then its steps: n steps at once move as far as n single ones.
  void Init(EffectRandom& random);
  void Step(int32_t n);

  int Law() const { return law_; }
  bool Dead() const { return dead_; }
  int32_t Age() const { return age_; }
  long double Param(int i) const { return p_[static_cast<size_t>(i)]; }
  void SetParam(int i, long double v) { p_[static_cast<size_t>(i)] = v; }

 protected:
  TKovaImageList* ShownList() const override;
  bool RepeatsFrames() const override { return true; }

 private:
  TKovaParticle* Emitter() const;
  // The death tests of a motion-driven particle, on its screen rectangle.
  bool OutsideByRect(const TKovaParticle& e) const;
  // Leaves the emitter's list; true (delete me).
  bool Leave();

  uint32_t emitterId_;
  int law_;
  std::array<long double, 3> p_{};
  long double a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0, f_ = 0, g_ = 0;
  int32_t originX_ = 0, originY_ = 0;
  bool dead_ = false, motionShown_ = false;
  int32_t age_ = 0;
};

class TKovaParticle : public TKovaControl {
 public:
  using TKovaControl::TKovaControl;
  ~TKovaParticle() override;
  int GetCompoType() const override { return LT_PARTICLE; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool Update() override;

  // The creating command's PR_APPEARX, PR_APPEARY and PR_DELAY expressions, evaluated for every
  // particle.
  void SetExpressions(PageExpr x, PageExpr y, PageExpr interval);
  // A film's particle track: spawn by these values instead (none: the expressions again).
  void SetFilmEmitter(std::optional<TKovaParticleParam> p) { filmEmitter_ = p; }
  const std::optional<TKovaParticleParam>& FilmEmitter() const { return filmEmitter_; }

  void SetSource(const std::string& name);
  const std::string& Source() const { return source_; }
  // Params by index 0..2; other indexes read 0 and ignore writes.
  long double GetParam(int i) const;
  void SetParam(int i, long double v);

  int State() const { return state_; }
  int32_t Countdown() const { return countdown_; }
  int32_t Duration() const { return duration_; }
  // The live particles, oldest first.
  std::vector<TKovaParticleImages*> Particles() const;
  TKovaImageList* Frames() { return &frames_; }
  TKovaMotionParticle* ParticleMotion() const { return particleMotion_.get(); }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  friend class TKovaParticleImages;
  // Steps every particle n times and, with `spawn`, makes the particles due in n steps.
  void Emit(int32_t n, bool spawn);
  // The next spawn point and interval (none: one step).
  struct Spawn {
    int32_t x = 0, y = 0;
    std::optional<int32_t> interval;
  };
  Spawn NextSpawn(EffectRandom& random);
  void MakeParticle(const Spawn& s, int64_t msLeft, EffectRandom& random);
  void DeleteParticles();
  void PruneParticles();
  void Forget(uint32_t particle);
  std::optional<int32_t> Evaluate(const PageExpr& e) const;
  int32_t StepRemainderAfter(int32_t deltaMs, int32_t& steps);

  PageExpr xExpr_, yExpr_, intervalExpr_;
  uint8_t state_ = 0;
  std::optional<TKovaParticleParam> filmEmitter_;
  std::string source_;
  TKovaImageList frames_;
  std::vector<uint32_t> particles_;  // ids, in spawn order
  uint64_t nextParticleName_ = 0;
  uint8_t partMotion_ = 0;
  std::array<long double, 3> params_{};
  int32_t alpha_ = 255;
  int32_t countdown_ = 0, stepRemainder_ = 0, warmUp_ = 0, duration_ = 0;
  std::string onIdle_;
  bool paused_ = false;
  std::unique_ptr<TKovaMotionParticle> particleMotion_;
};

// A saved 80-bit Param made safe: NaN becomes 0, infinities the largest finite values and
// denormals 0.
long double SanitizedParam(long double v);

}  // namespace kova
