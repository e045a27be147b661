/*
 * Implements the Sound scene control. TKovaSound keeps a source name, a media item from the
 * scene's MediaManagers, a play state (play now, fade in, stopped, fade out), two pause flags and
 * an optional TKovaMixer fade. SetPlayState and StartPlayback create the item on demand and start
 * it or a fade; Update, called repeatedly, handles the item's end and steps the fade against the
 * game clock, returning true when the sound is finished. A fade holds a reference to the item, so
 * paths that release the item drop the fade first. SaveToStream and LoadFromStream use the same
 * field order.
 */
#include "media/sound.h"

#include <algorithm>

#include "common/error.h"
#include "common/saturate.h"
#include "media/media_item.h"
#include "media/movie_control.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// A one-shot sound at most this long is saved stopped: it is not started again by a load.
constexpr int32_t kLongestOneShotMs = 2999;

}  // namespace

int32_t MappedVolume(int32_t volume, bool midi) {
  // Hardened: the volume is clamped to 0..1000 first, so no item gets more than full volume.
  const int32_t v = std::clamp(volume, 0, 1000);
  if (midi) return v * 10 - 10000;
  return v <= 0 ? kSilentVolume : std::min(0, v * 5 - 5000);
}

// ---------------------------------------------------------------------------------------------
// TKovaMixer

TKovaMixer::TKovaMixer(TDMediaItem& item, bool fadeIn, int32_t target, int32_t duration)
    : item_(&item), fadeIn_(fadeIn), target_(target), duration_(duration) {}

// The first call only records the start time and sets up: a fade-in silences and starts the item,
// while a fade-out starts from the item's current volume toward silence. Later calls set the
// interpolated volume and return true once the duration has passed.
bool TKovaMixer::Step(int32_t gameClock) {
  if (!started_) {
    started_ = true;
    startTime_ = gameClock;
    if (fadeIn_) {
      item_->SetVolume(kSilentVolume);
      item_->Play();
      startVolume_ = kSilentVolume;
    } else {
      startVolume_ = item_->GetVolume();
      target_ = kSilentVolume;
    }
    return false;
  }
  const auto e = static_cast<uint32_t>(gameClock - startTime_);
  // Hardened: a fade of no length ends at its second step instead of dividing by it.
  if (duration_ <= 0 || e >= static_cast<uint32_t>(duration_)) {
    // A fade-in lands exactly on its target; a fade-out only reports that it is done.
    if (fadeIn_) item_->SetVolume(target_);
    return true;
  }
  // Non-MIDI volumes move through the upper half of the decibel range, as the volume mapping
  // never goes below -5000 but for silence; computed in 64 bits.
  const int64_t span = int64_t{target_} - startVolume_;
  const int64_t c = item_->IsMidi() ? span : span / 2;
  const int64_t moved = int64_t{e} * c / duration_;
  // Non-MIDI: a rising fade climbs from midway between start and target up to the target, a
  // falling one goes from the start down to midway. Example: span 4,000 over 1,000 ms gives c =
  // 2,000; at 500 ms moved is 1,000, so a rising fade sets start + 3,000.
  const int64_t now = startVolume_ > target_ ? startVolume_ + moved : startVolume_ + c + moved;
  item_->SetVolume(Sat32(now));
  return false;
}

// ---------------------------------------------------------------------------------------------
// TKovaSound

TKovaSound::~TKovaSound() {
  // The fade holds a reference to the item, so it is destroyed before the item is released.
  fade_.reset();
  ReleaseItem();
}

MediaManagers* TKovaSound::Managers() const {
  // Without an owner or its services there are no managers, and callers skip the work that needs
  // them.
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  return s ? s->media : nullptr;
}

int32_t TKovaSound::GameClock() const {
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  // 0 when the scene has no game clock.
  return s && s->gameClock ? s->gameClock() : 0;
}

int32_t TKovaSound::Mapped() const {
  return MappedVolume(volume_, item_ && item_->IsMidi());
}

void TKovaSound::ReleaseItem() {
  if (!item_) return;
  // The fade drives the item: it goes first.
  fade_.reset();
  // item_ is cleared even without managers, so the sound no longer touches the item.
  if (MediaManagers* m = Managers()) m->Release(item_);
  item_ = nullptr;
}

void TKovaSound::StartFade(bool fadeIn, int32_t target) {
  if (!item_) return;
  // Replaces any running fade; its length is the Delay property at this moment.
  fade_ = std::make_unique<TKovaMixer>(*item_, fadeIn, target, delay_);
}

void TKovaSound::SetPlayState(int32_t code) {
  fade_.reset();
  ended_ = false;
  playState_ = static_cast<uint8_t>(std::clamp(code, 0, 3));
  // Codes outside 0..3 are clamped first; a fade-in without a positive delay plays at once.
  if (playState_ == kPlayFadeIn && delay_ <= 0) playState_ = kPlayNow;
  if (playState_ == kPlayNow || playState_ == kPlayFadeIn) {
    // An existing item leaves the call here, untouched apart from the fade dropped and ended_
    // cleared above.
    if (item_) return;
    MediaManagers* m = Managers();
    TitleFiles* files = owner_ && owner_->Services() ? owner_->Services()->files : nullptr;
    // Names starting with "CD_" skip the file check; any other source must exist among the title's
    // files.
    const bool known = source_.rfind("CD_", 0) == 0 || (files && files->FileExists(source_));
    if (!known) {
      if (autoScrap_) Scrap();
      return;
    }
    if (!m) return;
    item_ = m->Add(source_);  // a damaged file throws the title's message
    if (!item_) return;
    item_->SetPan(std::clamp(balance_, -10000, 10000));
    if (startPosition_ > 0) item_->SetPosition(startPosition_);
  }
  // From here item_ is set for play now and fade in; for stopped and fading out it may be null.
  switch (playState_) {
    case kPlayNow:
      item_->SetAutoRepeat(repeat_);
      item_->SetVolume(Mapped());
      if (IsPaused())
        item_->Pause();
      else
        item_->Play();
      if (startPosition_ > 0) item_->SetPosition(startPosition_);
      return;
    case kPlayFadeIn:
      item_->SetAutoRepeat(repeat_);
      // A paused fade-in starts no fade here; ApplyPause starts it when the sound resumes.
      if (!IsPaused()) StartFade(true, Mapped());
      return;
    case kPlayStopped:
      // Stopping a sound that has no item does nothing, not even Scrap.
      if (!item_) return;
      ReleaseItem();
      startPosition_ = 0;
      Scrap();
      return;
    default:  // fading out
      if (!item_) {
        Scrap();
        return;
      }
      StartFade(false, kSilentVolume);
      startPosition_ = 0;
      // The name is free at once; the sound, now internal, ends with its fade.
      SetNameRaw(std::string("\x01SCRAP_") + GetName());
      return;
  }
}

// Restarts from 0: SetPlayState makes the item if needed, then the fade is dropped and the item
// either plays at once at its mapped volume or, with a delay, waits paused and silent at 0 under a
// new fade-in whose first Step plays it.
void TKovaSound::StartPlayback() {
  startPosition_ = 0;
  paused_ = false;
  ended_ = false;
  SetPlayState(kPlayFadeIn);
  if (!item_) return;
  fade_.reset();
  if (delay_ <= 0) {
    item_->SetVolume(Mapped());
    item_->SetPosition(0);
    if (!item_->IsPlaying()) item_->Play();
  } else {
    item_->Pause();
    item_->SetVolume(kSilentVolume);
    item_->SetPosition(0);
    StartFade(true, Mapped());
  }
}

bool TKovaSound::Update() {
  if (item_ && item_->IsEnd()) {
    // Clearing the end flag handles each end once; a repeating sound rewinds, another is marked
    // ended and, unless auto-scrap returns true, posts OnPlayEnd.
    item_->ResetEnd(false);
    if (repeat_) {
      item_->SetPosition(0);
    } else {
      ended_ = true;
      if (autoScrap_) return true;
      if (!onPlayEnd_.empty() && owner_)
        owner_->Events().Post(Id(), onPlayEnd_, {}, static_cast<uint8_t>(PR_ONPLAYEND));
    }
  }
  if (fade_ && fade_->Step(GameClock())) {
    // A finished fade-in only ends the fade; a finished fade-out makes Update return true.
    const bool out = !fade_->FadeIn();
    fade_.reset();
    if (out) return true;
  }
  return false;
}

void TKovaSound::ApplyPause() {
  if (!item_) return;
  if (IsPaused()) {
    // Pausing also silences the item; resuming a fade-in starts the fade again from silence.
    item_->Pause();
    item_->SetVolume(kSilentVolume);
  } else if (playState_ == kPlayFadeIn) {
    StartFade(true, Mapped());
  } else {
    item_->SetVolume(Mapped());
    item_->Play();
  }
}

void TKovaSound::SetPaused(bool paused, bool ani) {
  const bool before = ani ? aniPaused_ : paused_;
  // The manual and animation flags are kept apart; setting one to its current value returns before
  // ApplyPause, so nothing restarts.
  if (before == paused) return;
  (ani ? aniPaused_ : paused_) = paused;
  ApplyPause();
}

void TKovaSound::SetSource(const std::string& name) {
  // A new source releases the item and leaves the sound stopped until SetPlayState or
  // StartPlayback; volume, balance, delay and repeat are kept.
  if (name == source_) return;
  // The fade goes before the item it drives.
  fade_.reset();
  ReleaseItem();
  source_ = name;
  playState_ = kPlayStopped;
  paused_ = false;
  startPosition_ = 0;
  ended_ = false;
}

int32_t TKovaSound::Position() const {
  return item_ ? item_->GetPosition() : 0;
}

int32_t TKovaSound::Length() const {
  if (item_) return item_->GetLength();
  // Without an item the length comes from the managers for an existing file, else 0.
  TitleFiles* files = owner_ && owner_->Services() ? owner_->Services()->files : nullptr;
  MediaManagers* m = Managers();
  if (!m || !files || !files->FileExists(source_)) return 0;
  return m->LengthOf(source_);
}

PropValue TKovaSound::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_REPEAT:
      return PropValue::Bool(repeat_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ANIPAUSED:
      return PropValue::Bool(aniPaused_);
    case PR_VOLUME:
      return PropValue::Int(volume_);
    case PR_BALANCE:
      return PropValue::Int(balance_);
    case PR_DELAY:
      return PropValue::Int(delay_);
    case PR_INDEX:
      return PropValue::Int(Position());
    case PR_COUNT:
      return PropValue::Int(Length());
    case PR_PLAYING:
      return PropValue::Bool(item_ && item_->IsPlaying());
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    case PR_REWINDONLOAD:
      return PropValue::Bool(rewindOnLoad_);
    case PR_MUTEONLOAD:
      return PropValue::Bool(muteOnLoad_);
    default:
      return TKovaComponent::GetProp(code);
  }
}

void TKovaSound::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_REPEAT:
      repeat_ = v.b;
      if (item_) {
        item_->SetAutoRepeat(repeat_);
        // Turning repeat on at or one before the end rewinds an unpaused sound, so it plays again.
        if (repeat_ && !IsPaused() && item_->GetPosition() >= item_->GetLength() - 1) {
          item_->SetPosition(0);
          ended_ = false;
        }
      }
      break;
    case PR_PAUSED:
      SetPaused(v.b, false);
      break;
    case PR_ANIPAUSED:
      SetPaused(v.b, true);
      break;
    case PR_VOLUME:
      if (v.i != volume_) {
        // Stored unclamped; MappedVolume clamps when it is applied.
        volume_ = v.i;
        if (item_) item_->SetVolume(Mapped());
      }
      break;
    case PR_BALANCE: {
      const int32_t b = std::clamp(v.i, -10000, 10000);
      if (b != balance_) {
        balance_ = b;
        if (item_) item_->SetPan(balance_);
      }
      break;
    }
    case PR_DELAY:
      // Delay only affects fades started afterwards.
      delay_ = v.i;
      break;
    case PR_INDEX:
      // Also kept as the start position, so it applies to an item created later; an item neither
      // paused nor playing is started.
      startPosition_ = v.i;
      ended_ = false;
      if (item_) {
        item_->SetPosition(v.i);
        if (!item_->IsPaused() && !item_->IsPlaying()) item_->Play();
      }
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      break;
    case PR_REWINDONLOAD:
      rewindOnLoad_ = v.b;
      break;
    case PR_MUTEONLOAD:
      muteOnLoad_ = v.b;
      break;
    default:
      TKovaComponent::SetProp(code, v);
  }
}

void TKovaSound::SaveToStream(ByteWriter& w) const {
  TKovaComponent::SaveToStream(w);
  WriteSceneString(w, source_);
  w.U8(repeat_);
  w.U8(autoScrap_);
  w.U8(paused_);
  w.U8(aniPaused_);
  w.U8(ended_);
  w.I32(volume_);
  w.I32(balance_);
  w.I32(delay_);
  w.I32(Position());
  // A short one-shot is saved stopped, so a load does not play it again.
  const bool restart = repeat_ || playState_ > kPlayFadeIn || Length() > kLongestOneShotMs;
  w.U8(restart ? playState_ : kPlayStopped);
  WriteSceneString(w, onPlayEnd_);
  w.U8(rewindOnLoad_);
  w.U8(muteOnLoad_);
}

void TKovaSound::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaComponent::LoadFromStream(r, version, depth);
  // Read in the order SaveToStream writes; the last two bytes exist only in newer versions, and &&
  // skips the read for older ones.
  const std::string source = ReadSceneString(r);
  repeat_ = r.U8() != 0;
  autoScrap_ = r.U8() != 0;
  const bool paused = r.U8() != 0, aniPaused = r.U8() != 0, ended = r.U8() != 0;
  volume_ = r.I32();
  balance_ = std::clamp(r.I32(), -10000, 10000);
  const int32_t delay = r.I32();
  const int32_t position = r.I32();
  const uint8_t state = r.U8();
  onPlayEnd_ = ReadSceneString(r);
  rewindOnLoad_ = version > 107 && r.U8() != 0;
  muteOnLoad_ = version > 128 && r.U8() != 0;
  if (muteOnLoad_) volume_ = 0;
  // SetSource resets play state, pause and start position, so the saved values are applied after
  // it.
  SetSource(source);
  startPosition_ = rewindOnLoad_ ? 0 : position;
  paused_ = paused;
  aniPaused_ = aniPaused;
  ended_ = ended;
  // A sound that was fading out is started again and fades out anew.
  if (state == kPlayFadeOut) SetPlayState(kPlayNow);
  // Restored before SetPlayState below, whose fades last delay_ ms.
  delay_ = delay;
  if (ended_) {
    // An ended sound keeps its saved state but gets no item, so it does not play again.
    playState_ = std::min<uint8_t>(state, kPlayFadeOut);
  } else {
    try {
      SetPlayState(state);
    } catch (const MediaError&) {
      // A file that no longer decodes costs the sound its item, not the whole save.
      item_ = nullptr;
    }
  }
  // Comes last, once the item may exist, so a paused sound is held and silenced.
  if (paused_ || aniPaused_) ApplyPause();
}

// ---------------------------------------------------------------------------------------------

void RegisterMediaControls(ControlTypes& types) {
  ControlType sound = CatalogueType(LT_SOUND, CreatingCommand("Sound"), MakerFor<TKovaSound>());
  // After its properties a sound starts: fading in when it has a delay.
  sound.created = [](TKovaObject& obj) {
    // Any nonzero Delay picks fade-in; a negative one is then played at once by SetPlayState.
    obj.SetPlayState(obj.GetProp(PR_DELAY).i != 0 ? TKovaObject::kPlayFadeIn
                                                   : TKovaObject::kPlayNow);
  };
  types.Add(std::move(sound));
  RegisterMovieControl(types);
}

}  // namespace kova
