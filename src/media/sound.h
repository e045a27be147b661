// The sound component: one media item of a title file played with repeat, volume, balance,
// fades and pauses, ending by itself or by MovieStop, and restored with a saved game.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/object.h"

namespace kova {

class ControlTypes;
class MediaManagers;
class TDMediaItem;

// A component's Volume 0..1000 as an item's hundredths of a decibel: MIDI items v x 10 - 10000,
// others -10000 at 0 and below, else min(0, v x 5 - 5000) (clamped to 0..1000 first).
int32_t MappedVolume(int32_t volume, bool midi);

// A volume fade of one item, stepped once per update of its owner.
class TKovaMixer {
 public:
  TKovaMixer(TDMediaItem& item, bool fadeIn, int32_t target, int32_t duration);
  // The first call starts the fade; true when it has finished.
  bool Step(int32_t gameClock);
  bool FadeIn() const { return fadeIn_; }
  void SetTarget(int32_t v) { target_ = v; }

 private:
  TDMediaItem* item_;
  bool fadeIn_;
  int32_t target_, duration_;
  int32_t startTime_ = 0, startVolume_ = 0;
  bool started_ = false;
};

class TKovaSound : public TKovaComponent {
 public:
  using TKovaComponent::TKovaComponent;
  ~TKovaSound() override;
  int GetCompoType() const override { return LT_SOUND; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_ || aniPaused_; }
  bool Update() override;

  int32_t PlayState() const override { return playState_; }
  void SetPlayState(int32_t state) override;
  // Play again from the start (MediaPlay).
  void Play() override { StartPlayback(); }
  void StartPlayback();

  void SetSource(const std::string& name);
  const std::string& Source() const { return source_; }
  TDMediaItem* Item() const { return item_; }
  bool Ended() const { return ended_; }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  MediaManagers* Managers() const;
  int32_t GameClock() const;
  int32_t Mapped() const;
  void ReleaseItem();
  void StartFade(bool fadeIn, int32_t target);
  void ApplyPause();
  void SetPaused(bool paused, bool ani);
  int32_t Position() const;
  int32_t Length() const;

  std::string source_;
  uint8_t playState_ = kPlayStopped;
  TDMediaItem* item_ = nullptr;  // its manager's; released when the sound stops or goes
  bool repeat_ = false, paused_ = false, aniPaused_ = false, autoScrap_ = false, ended_ = false;
  int32_t volume_ = 1000, balance_ = 0, delay_ = 0, startPosition_ = 0;
  std::unique_ptr<TKovaMixer> fade_;
  std::string onPlayEnd_;
  bool rewindOnLoad_ = false, muteOnLoad_ = false;
};

// The media types of the scene (the sound component), with their creating commands.
void RegisterMediaControls(ControlTypes& types);

}  // namespace kova
