// The cinema control: plays a film at 60 frames a second, either in a private scene of its own
// (films with transitions, back-screen tracks or a background colour) or with the film's objects
// as its children in the scene it stands in.
#pragma once

#include <memory>
#include <string>

#include "gfx/dibx.h"
#include "scene/film.h"
#include "scene/object.h"

namespace kova {

class TKovaCinema : public TKovaControl {
 public:
  explicit TKovaCinema(TKovaBaseList* owner);
  ~TKovaCinema() override;
  int GetCompoType() const override { return LT_CINEMA; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool RepeatOn() const override { return repeat_; }
  bool AutoScrapOn() const override { return autoScrap_; }
  const std::string& OnPlayEnd() const override { return onPlayEnd_; }

  void SetSource(const std::string& name);
  const std::string& Source() const { return source_; }
  // Film frame i: ElapsedMs = i x 1000 / 60 rounded; playing goes on from there.
  void SetIndex(int32_t i);
  void SetVolume(int32_t v);
  bool Ended() const { return ended_; }
  const TFilmManager* Film() const { return film_.get(); }
  // The private scene of a scene-mode film (nil otherwise).
  TKovaBaseList* PrivateScene() const { return sceneMode_ ? private_.get() : nullptr; }

  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  // The film's objects are the picture, not controls of their own: the cinema answers for them.
  bool AsksChild(const TKovaControl& child) const override {
    return !IsInternalName(child.GetName());
  }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  void DropFilm();
  // Moves the private scene's dirty areas onto the screen the cinema stands on.
  void ForwardDirty();

  std::unique_ptr<TKovaBaseList> private_;
  TDIBX picture_;  // what the private scene shows
  std::unique_ptr<TFilmManager> film_;
  bool sceneMode_ = false;
  std::string source_, onPlayEnd_, onIdle_;
  int32_t elapsedMs_ = 0, startSteps_ = 2, volume_ = 1000;
  bool repeat_ = false, paused_ = false, autoScrap_ = false, ended_ = false;
  bool rewindOnLoad_ = false, muteOnLoad_ = false;
};

// A motion film loader over the scene's services: the title's files and picture cache.
MotionFilmLoader TitleFilmLoader();

}  // namespace kova
