/*
 * MakeFilmSound creates a sound component in the scene by type, names it, gives it its source and
 * wraps it in a SoundOfFilm. That wrapper keeps only the scene and the sound's id and looks the
 * sound up again on every call. Once the sound is gone, each setter does nothing and each query
 * gives a default: not paused, stopped, position 0 and length 0. The destructor scraps the sound
 * only if it still exists.
 */
#include "media/film_sound.h"

#include <cstdio>

#include "common/error.h"
#include "media/media_item.h"
#include "media/sound.h"
#include "scene/scene.h"

namespace kova {
namespace {

// Holds its sound by id: a script or a game load may delete it under the film.
class SoundOfFilm : public FilmSound {
 public:
  SoundOfFilm(TKovaBaseList& scene, TKovaSound& sound) : scene_(&scene), id_(sound.Id()) {}
  ~SoundOfFilm() override {
    if (TKovaSound* s = Sound()) s->Scrap();
  }
  void SetVolume(int32_t v) override { Set(PR_VOLUME, PropValue::Int(v)); }
  void SetBalance(int32_t v) override { Set(PR_BALANCE, PropValue::Int(v)); }
  void SetRepeat(bool on) override { Set(PR_REPEAT, PropValue::Bool(on)); }
  void SetPaused(bool on) override { Set(PR_PAUSED, PropValue::Bool(on)); }
  bool Paused() const override {
    TKovaSound* s = Sound();
    return s && s->GetProp(PR_PAUSED).b;
  }
  bool Stopped() const override {
    TKovaSound* s = Sound();
    // A sound that no longer exists counts as stopped, so nothing waits on a deleted sound.
    return !s || s->PlayState() == TKovaObject::kPlayStopped || s->Ended();
  }
  int32_t PositionMs() const override {
    TKovaSound* s = Sound();
    return s ? s->GetProp(PR_INDEX).i : 0;
  }
  void SetPositionMs(int32_t ms) override { Set(PR_INDEX, PropValue::Int(ms)); }
  int32_t LengthMs() const override {
    TKovaSound* s = Sound();
    return s ? s->GetProp(PR_COUNT).i : 0;
  }
  // This call is what starts playback; creating the sound leaves it stopped.
  void StartPlayback() override {
    TKovaSound* s = Sound();
    if (!s) return;
    try {
      s->StartPlayback();
    } catch (const MediaError& e) {
      // A damaged sound leaves the film silent, not stopped.
      std::fprintf(stderr, "kova: film sound %s: %s\n", s->Source().c_str(), e.detail().c_str());
    }
  }

 private:
  // dynamic_cast turns a null from Get, or an object that is not a sound, into null, and every
  // caller checks for that.
  TKovaSound* Sound() const { return dynamic_cast<TKovaSound*>(scene_->Get(id_)); }
  void Set(int code, const PropValue& v) {
    if (TKovaSound* s = Sound()) s->SetProp(code, v);
  }

  TKovaBaseList* scene_;
  uint32_t id_;
};

}  // namespace

std::unique_ptr<FilmSound> MakeFilmSound(TKovaBaseList& scene, const std::string& source) {
  // When the created object is not a TKovaSound, no handle is returned.
  auto* sound = dynamic_cast<TKovaSound*>(scene.CreateByType(LT_SOUND));
  if (!sound) return nullptr;
  sound->SetName(scene.UniqueName("\x01"));
  sound->SetProp(PR_SOURCE, PropValue::Str(source));
  return std::make_unique<SoundOfFilm>(scene, *sound);
}

}  // namespace kova
