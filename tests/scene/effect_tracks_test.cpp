// Particle and fire tracks of films: one object per chain, made on the chain's first frame and
// scrapped after its last, driven by the tracks' values.
#include <gtest/gtest.h>

#include "common/effect_random.h"
#include "scene/film.h"
#include "scene/particle.h"
#include "scene/pictures.h"

namespace kova {
namespace {

FilmTrackRecord ParticleTrack(int32_t start, int32_t length) {
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(TrackType::kParticle);
  t.start = start;
  t.length = length;
  t.partMotion = 3;
  t.rect.startPos = {10, 20};
  t.rect.endPos = {10, 20};
  t.rect.startWidth = t.rect.endWidth = 300;
  t.rect.startHeight = t.rect.endHeight = 200;
  t.startX = t.endX = 40;
  t.startY = t.endY = 60;
  t.startInterval = t.endInterval = 32;
  return t;
}

struct EffectFilm : test::PictureScene {
  SeededEffectRandom random{99};
  TFilmManager film;
  EffectFilm() {
    services.effectRandom = &random;
    film.SetScene(this);
  }
  // Shows film frame f and runs one scene update of 16 ms.
  void Show(int32_t f) {
    film.ShowFrame(f);
    SetFrameDelta(16);
    Update();
  }
  TKovaParticle* Emitter() {
    std::vector<std::string> names;
    ListNames(names, LT_PARTICLE, this);
    return names.empty() ? nullptr : dynamic_cast<TKovaParticle*>(FindObjectByName(names[0]));
  }
};

TEST(EffectTracks, AParticleChainSharesOneEmitterSpawningAtItsBase) {
  EffectFilm s;
  FilmTrackRecord child = ParticleTrack(10, 10);  // starts as its parent ends
  child.parent = 0;
  child.startX = child.endX = 140;  // the second link moves the spawn point
  FilmFile file;
  file.width = 640;
  file.height = 480;
  file.tracks = {ParticleTrack(0, 10), child};
  s.film.Load(file, "f.kcm");
  s.Show(0);
  TKovaParticle* e = s.Emitter();
  ASSERT_NE(e, nullptr);
  const uint32_t id = e->Id();
  EXPECT_EQ(e->ScreenRect(), (Rect{10, 20, 310, 220}));
  ASSERT_TRUE(e->FilmEmitter());
  // Interval centre 32, spread 1: the base is 32 - 0.
  EXPECT_EQ(e->FilmEmitter()->intervalBase, 32);
  EXPECT_EQ(e->FilmEmitter()->xBase, 40);
  EXPECT_EQ(e->FilmEmitter()->xSpread, 1);
  EXPECT_EQ(e->FilmEmitter()->yBase, 60);
  for (int32_t f = 1; f < 10; ++f)
    s.Show(f);
  auto particles = e->Particles();
  ASSERT_FALSE(particles.empty());
  for (TKovaParticleImages* p : particles) {
    EXPECT_EQ(p->Left(), 40);  // spreads of 1: exactly at the base
    EXPECT_EQ(p->Top(), 60);
  }
  s.Show(12);
  ASSERT_EQ(s.Emitter(), e);  // the child link drives the root's emitter
  EXPECT_EQ(e->Id(), id);
  EXPECT_EQ(e->FilmEmitter()->xBase, 40 + 2 * 100 / 9);  // from its parent's end to its own
  s.Show(25);  // after the chain: scrapped with its particles
  EXPECT_FALSE(s.IsRegistered(id));
  EXPECT_EQ(s.Emitter(), nullptr);
  s.Show(3);  // jumping back makes it again
  ASSERT_NE(s.Emitter(), nullptr);
  EXPECT_NE(s.Emitter()->Id(), id);
}

TEST(EffectTracks, AFireTrackSizesAndPlacesItsFire) {
  EffectFilm s;
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(TrackType::kFire);
  t.length = 11;
  t.rect.startPos = {100, 300};
  t.rect.endPos = {200, 300};
  t.rect.startWidth = 40;
  t.rect.endWidth = 140;  // OrigWidth follows the width pair
  t.rect.startHeight = t.rect.endHeight = 30;
  t.fireStartZoomX = 2.0;
  t.fireEndZoomX = 2.0;
  t.fireStartZoomY = t.fireEndZoomY = 1.5;
  t.power = 180;
  t.priority = 7;
  FilmFile file;
  file.width = 640;
  file.height = 480;
  file.tracks = {t};
  s.film.Load(file, "f.kcm");
  s.Show(5);
  std::vector<std::string> names;
  s.ListNames(names, LT_FIRE, &s);
  ASSERT_EQ(names.size(), 1u);
  TKovaObject* fire = s.FindObjectByName(names[0]);
  EXPECT_EQ(fire->GetProp(PR_ORIGWIDTH).i, 90);
  EXPECT_EQ(fire->GetProp(PR_ORIGHEIGHT).i, 30);
  EXPECT_EQ(fire->GetProp(PR_ZOOMX).i, 512);
  EXPECT_EQ(fire->GetProp(PR_ZOOMY).i, 384);
  EXPECT_EQ(fire->GetProp(PR_POWER).i, 180);
  EXPECT_EQ(fire->GetPriority(), 7);
  EXPECT_EQ(fire->GetProp(PR_LEFT).i, 150);
  EXPECT_EQ(fire->GetProp(PR_WIDTH).i, 180);  // 90 cells at zoom 2
  s.Show(20);
  EXPECT_EQ(s.FindObjectByName(names[0]), nullptr);
}

}  // namespace
}  // namespace kova
