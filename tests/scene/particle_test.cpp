#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "common/effect_random.h"
#include "common/error.h"
#include "common/float80.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"
#include "expr/value.h"
#include "scene/particle.h"
#include "scene/pictures.h"

namespace kova {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// A scene whose effects draw zeros unless a test gives another source, and whose expressions are
// evaluated against variables of its own.
class ParticleScene : public test::PictureScene {
 public:
  ParticleScene() {
    services.effectRandom = &zeros;
    services.evaluate = [this](const PageExpr& e) -> const TCustomParam* {
      TKovaParser* parser = e.Parser();
      if (!parser) return nullptr;
      parser->Evaluate(vars, funcs);
      return parser->Result();
    };
  }
  void Frames(int n, int32_t ms = 16) {
    for (int i = 0; i < n; ++i) {
      SetFrameDelta(ms);
      Update();
    }
  }
  ZeroEffectRandom zeros;
  TParamCollection vars;
  TSysFuncMan funcs;
};

TKovaParticle* NewEmitter(ParticleScene& s, int law, int32_t interval, int32_t warmUp = 0) {
  auto* e = s.Make<TKovaParticle>();
  e->SetName("emitter");
  e->SetParent(&s.ActiveScreen());
  e->SetBounds(0, 0, 320, 240);
  e->SetExpressions(CompilePageExpr("100"), CompilePageExpr("200"),
                    CompilePageExpr(std::to_string(interval)));
  e->SetProp(PR_INDEX, PropValue::Int(warmUp));
  e->SetProp(PR_PARTMOTION, PropValue::Int(law));
  return e;
}

void SetParams(TKovaParticle& e, long double p1, long double p2, long double p3) {
  e.SetProp(PR_PARAM1, PropValue::Float(p1));
  e.SetProp(PR_PARAM2, PropValue::Float(p2));
  e.SetProp(PR_PARAM3, PropValue::Float(p3));
}

TEST(Particles, WarmUpSpreadsTheFirstParticlesOverIt) {
  ParticleScene s;
  TKovaParticle* e = NewEmitter(s, 3, 100, 1000);  // law 3 with zero params stays put
  s.Frames(1);
  std::vector<int32_t> steps;
  for (TKovaParticleImages* p : e->Particles())
    steps.push_back(p->Age() / kParticleStepMs);
  EXPECT_EQ(steps, (std::vector<int32_t>{55, 49, 43, 37, 30, 24, 18, 12, 5, 0}));
  EXPECT_EQ(e->State(), 1);
  EXPECT_EQ(e->Countdown(), 8);
  for (TKovaParticleImages* p : e->Particles()) {
    EXPECT_EQ(p->Parent(), e);
    EXPECT_EQ(p->IgnoreMouse(), 1);
    EXPECT_EQ(p->Left(), 100);
  }
}

TEST(Particles, ShortIntervalsMeanTwoMilliseconds) {
  struct Case {
    int32_t interval;
    size_t afterTwoFrames;
  };
  // First frame: one particle, 2 ms due. Second: 2 - 16 = -14 is paid by eight more.
  const Case cases[] = {{0, 9}, {1, 9}, {2, 9}, {-5, 9}, {3, 6}};
  for (const Case& c : cases) {
    ParticleScene s;
    TKovaParticle* e = NewEmitter(s, 3, c.interval);
    s.Frames(2);
    EXPECT_EQ(e->Particles().size(), c.afterTwoFrames) << c.interval;
  }
  // No interval at all: one particle a frame.
  ParticleScene s;
  TKovaParticle* e = NewEmitter(s, 3, 0);
  e->SetExpressions(CompilePageExpr("100"), CompilePageExpr("200"), PageExpr{});
  s.Frames(5);
  EXPECT_EQ(e->Particles().size(), 5u);
}

TEST(Particles, CatchUpStepsMoveAsFarAsSteadyOnes) {
  struct Case {
    int law;
    long double p1, p2, p3;
  };
  const Case cases[] = {
      {3, 0.5L, 2, 2},      // rising arc
      {2, 1, 1.05L, 0.2L},  // spiral burst (turn and growth per step)
      {4, 1, 40, 0.3L},     // rising helix (rise and turn per step)
      {1, 0.5L, 30, 50},    // drifting fall (a P1 that sums exactly)
  };
  for (const Case& c : cases) {
    Point at[2];
    for (int once = 0; once < 2; ++once) {
      ParticleScene s;
      TKovaParticle* e = NewEmitter(s, c.law, 1'000'000);
      SetParams(*e, c.p1, c.p2, c.p3);
      e->SetExpressions(CompilePageExpr("100"), CompilePageExpr("120"), CompilePageExpr("1000000"));
      s.Frames(1);  // the particle, not yet moved
      if (once)
        s.Frames(1, 10 * kParticleStepMs);
      else
        s.Frames(10);
      const auto particles = e->Particles();
      ASSERT_EQ(particles.size(), 1u) << c.law;
      at[once] = {particles[0]->Left(), particles[0]->Top()};
      EXPECT_EQ(particles[0]->Age(), 10 * kParticleStepMs);
    }
    EXPECT_EQ(at[0], at[1]) << "law " << c.law;
    if (c.law == 3) {
      EXPECT_EQ(at[0], (Point{100 + 20, 120 - 50}));
    }
  }
}

TEST(Particles, HelixBackIsHalfSizeAndBehind) {
  ParticleScene s;
  TKovaParticle* e = NewEmitter(s, 4, 1'000'000);
  SetParams(*e, 0, 10, 2 * kPi);  // zero randomness: a turn of pi per step
  s.Frames(2);
  const auto particles = e->Particles();
  ASSERT_EQ(particles.size(), 1u);
  EXPECT_EQ(particles[0]->Age(), 16);
  EXPECT_EQ(particles[0]->ZoomX(), 128);
  EXPECT_EQ(particles[0]->ZoomY(), 128);
  EXPECT_EQ(particles[0]->GetPriority(), -1000);
  s.Frames(1);  // a turn further: in front at full size
  EXPECT_EQ(particles[0]->ZoomX(), 256);
  EXPECT_EQ(particles[0]->GetPriority(), 1000);
}

TEST(Particles, DurationEndsSpawningAndTheEmitterGoesWithItsLastParticle) {
  ParticleScene s;
  TKovaParticle* e = NewEmitter(s, 9, 100);  // no such law: each particle dies at its first step
  e->SetProp(PR_DURATION, PropValue::Int(3000));
  const uint32_t id = e->Id();
  s.Frames(1 + 187);
  EXPECT_EQ(e->State(), 1);
  s.Frames(1);  // 3000 - 188 x 16 = -8
  EXPECT_EQ(e->State(), 2);
  EXPECT_EQ(e->GetProp(PR_DURATION).i, -8);
  // The particle of the last spawn dies at its first step; the next update finds none left.
  s.Frames(1);
  EXPECT_TRUE(s.IsRegistered(id));
  EXPECT_TRUE(e->Particles().empty());
  s.Frames(1);
  EXPECT_FALSE(s.IsRegistered(id));
}

TEST(Particles, FilmEmitterSpawnsWithinItsSpreads) {
  for (int32_t spread : {1, 10}) {
    ParticleScene s;
    SeededEffectRandom random(7);
    s.services.effectRandom = &random;
    TKovaParticle* e = NewEmitter(s, 3, 0);
    e->SetFilmEmitter(TKovaParticleParam{40, 50, spread, spread, 20, 1});
    s.Frames(30);
    std::set<int32_t> xs;
    for (TKovaParticleImages* p : e->Particles()) {
      EXPECT_GE(p->Left(), 40);
      EXPECT_LT(p->Left(), 40 + spread);
      EXPECT_GE(p->Top(), 50);
      EXPECT_LT(p->Top(), 50 + spread);
      xs.insert(p->Left());
    }
    EXPECT_EQ(e->Particles().size(), 24u);  // 20 ms apart over 30 frames of 16 ms
    EXPECT_EQ(xs.size() > 1, spread > 1);
  }
}

TEST(Particles, HostileSettingsStayWithinTheCaps) {
  ParticleScene s;
  // Two ms apart, a warm-up of hours, and a burst whose particles never die (P2 <= 1).
  TKovaParticle* e = NewEmitter(s, 2, 2, 100'000'000);
  SetParams(*e, 1, 1, 0);
  s.Frames(1);
  EXPECT_EQ(e->Particles().size(), static_cast<size_t>(kMaxSpawnsPerUpdate));
  s.Frames(10, 1000);
  EXPECT_EQ(e->Particles().size(), kMaxLiveParticles);
  // Overflowing radii and NaN params end their particles instead of placing them anywhere.
  ParticleScene t;
  TKovaParticle* f = NewEmitter(t, 2, 1'000'000);
  SetParams(*f, 1e300L, 1e300L, std::nanl(""));
  t.Frames(3);
  EXPECT_TRUE(f->Particles().empty());
}

TEST(Particles, NewSourceOrLawRestartsEmission) {
  ParticleScene s;
  s.files.Put("p.vel", test::NumberedVel(6, 4, {50}));
  TKovaParticle* e = NewEmitter(s, 3, 100, 500);
  e->SetProp(PR_SOURCE, PropValue::Str("p.vel"));
  s.Frames(1);
  const auto particles = e->Particles();
  ASSERT_FALSE(particles.empty());
  // Anchored at the centre of the emitter's frames, which every particle shares.
  EXPECT_EQ(particles[0]->Width(), 6);
  EXPECT_EQ(particles[0]->ScreenRect(), (Rect{97, 198, 103, 202}));
  EXPECT_EQ(particles[0]->Index(), 0);
  const int before = s.GetObjectCount();
  e->SetProp(PR_SOURCE, PropValue::Str(""));
  EXPECT_TRUE(e->Particles().empty());
  EXPECT_EQ(s.GetObjectCount(), before - static_cast<int>(particles.size()));
  EXPECT_EQ(e->State(), 0);
  s.Frames(1);
  EXPECT_EQ(e->State(), 1);
  e->SetProp(PR_PARTMOTION, PropValue::Int(1));
  EXPECT_EQ(e->State(), 0);
  e->SetProp(PR_PARTMOTION, PropValue::Int(0));
  s.Frames(3);
  EXPECT_EQ(e->Particles().size(), 5u);  // the earlier ones live on; law 0 makes none
}

TEST(Particles, ParamsByIndex) {
  ParticleScene s;
  TKovaParticle* e = NewEmitter(s, 1, 100);
  e->SetParam(1, 2.5L);
  e->SetParam(3, 9);
  e->SetParam(-1, 9);
  EXPECT_EQ(e->GetParam(1), 2.5L);
  EXPECT_EQ(e->GetProp(PR_PARAM2).f, 2.5L);
  EXPECT_EQ(e->GetParam(3), 0);
  EXPECT_EQ(e->GetParam(-1), 0);
}

TEST(Particles, RecordRoundTripsAndOldVersionsStopEarly) {
  ParticleScene s;
  TKovaParticle* e = NewEmitter(s, 2, 100, 300);
  SetParams(*e, 1, -0.5L, 3);
  e->SetProp(PR_ALPHA, PropValue::Int(128));
  e->SetProp(PR_DURATION, PropValue::Int(4000));
  e->SetProp(PR_ONIDLE, PropValue::Str("idle.ksb"));
  s.Frames(3);
  ASSERT_FALSE(e->Particles().empty());
  const Bytes saved = test::SaveScene(s);
  // Param 1.0 in the project's 80-bit form.
  const Bytes one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_NE(std::search(saved.begin(), saved.end(), one.begin(), one.end()), saved.end());
  ParticleScene t;
  test::LoadScene(t, saved);
  EXPECT_EQ(test::SaveScene(t), saved);
  auto* back = dynamic_cast<TKovaParticle*>(t.FindObjectByName("emitter"));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Particles().empty());  // particles are never saved
  EXPECT_EQ(back->State(), 0);
  EXPECT_EQ(back->GetParam(1), -0.5L);
  EXPECT_EQ(back->GetProp(PR_INDEX).i, 300);
  t.Frames(1);
  EXPECT_FALSE(back->Particles().empty());  // the expressions came back too

  // Version 103 ends after Alpha; NaN and infinite params are made safe.
  ByteWriter w;
  test::Control103(w, "old", {0, 0, 10, 10}, 0);
  for (int i = 0; i < 3; ++i)
    w.Raw(Bytes{0, 0, 0, 0});
  WriteSceneString(w, "");
  w.U8(1);
  w.F80(std::nanl(""));
  w.F80(-INFINITY);
  w.F80(0.25L);
  w.I32(77);
  const Bytes old = w.Take();
  ByteReader r(std::span<const uint8_t>(old), "save.dat");
  TKovaParticle loaded(&t);
  loaded.LoadFromStream(r, 103, 0);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(loaded.GetParam(0), 0);
  EXPECT_TRUE(std::isfinite(loaded.GetParam(1)));
  EXPECT_LT(loaded.GetParam(1), 0);
  EXPECT_EQ(loaded.GetParam(2), 0.25L);
  EXPECT_EQ(loaded.GetProp(PR_ALPHA).i, 77);
  EXPECT_EQ(loaded.GetProp(PR_DURATION).i, 0);
  for (size_t cut = 0; cut < old.size(); ++cut) {
    ByteReader c(std::span<const uint8_t>(old).first(cut), "save.dat");
    TKovaParticle broken(&t);
    EXPECT_THROW(broken.LoadFromStream(c, 103, 0), FormatError) << cut;
  }
}

}  // namespace
}  // namespace kova
