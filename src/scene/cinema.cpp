/*
 * Plays a film file inside a control. SetSource opens the film through the scene's file services
 * and either gives it a private scene drawn into picture_ or lets it place its objects in the
 * owner's scene. Update turns the frame delta into elapsedMs_ and maps that to a film frame,
 * handling the end by wrapping, scrapping or holding the last frame. It then updates the private
 * scene and forwards its dirty areas; Draw renders that scene and copies it onto the target. After
 * each source or index change, startSteps_ holds the clock for two updates, the first of which
 * always shows its frame.
 */
#include "scene/cinema.h"

#include <algorithm>
#include <cstdio>

#include "common/saturate.h"
#include "common/title_files.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {

namespace {

// Hardened: a private scene is at most this large a side, since it owns two screen pictures.
constexpr int32_t kMaxFilmSide = 16384;

// A missing file, or no services at all, throws. Damaged data does not: the warning is printed and
// the film is returned anyway.
std::unique_ptr<TFilmManager> OpenFilm(SceneServices* services, const std::string& file) {
  TitleFiles* files = services ? services->files : nullptr;
  std::optional<Bytes> data = files ? files->ReadFile(file) : std::nullopt;
  if (!data) throw Error(file + ":ファイルがありません");
  auto film = std::make_unique<TFilmManager>(services ? services->pictures : nullptr);
  if (const auto warning = film->LoadBytes(*data, file))
    std::fprintf(stderr, "kova: film %s is damaged and plays as an empty film: %s\n",
                 file.c_str(), warning->c_str());
  return film;
}

}  // namespace

MotionFilmLoader TitleFilmLoader() {
  // The services are looked up from the scene at each load, not when the loader is made.
  return [](TKovaBaseList& scene, const std::string& file) -> std::unique_ptr<MotionFilm> {
    return OpenFilm(scene.Services(), file);
  };
}

TKovaCinema::TKovaCinema(TKovaBaseList* owner) : TKovaControl(owner) {}

TKovaCinema::~TKovaCinema() {
  // The film goes before the children it made.
  DropFilm();
}

void TKovaCinema::DropFilm() {
  // The film goes before the private scene it may have been given.
  film_.reset();
  private_.reset();
  sceneMode_ = false;
}

void TKovaCinema::SetSource(const std::string& name) {
  // The repaint happens even when the same name is set again.
  Invalidate();
  if (name == source_) return;
  source_ = name;
  DropFilm();
  SceneServices* services = owner_ ? owner_->Services() : nullptr;
  // A name that does not exist leaves no film but keeps source_, and the control is not resized.
  if (!name.empty() && services && services->files && services->files->FileExists(name)) {
    film_ = OpenFilm(services, name);
    film_->SetVolume(volume_);
    const Point size = film_->Size();
    // Each side is kept within 1..kMaxFilmSide, so a 0x0 film gets a 1x1 control and a 20000-wide
    // one is 16384 wide.
    const int32_t w = std::clamp(size.x, 1, kMaxFilmSide), h = std::clamp(size.y, 1, kMaxFilmSide);
    // A background colour of -1 means none. Only screen tracks or a real colour need the private
    // scene.
    sceneMode_ = film_->HasScreenTracks() || film_->BackgroundColor() != -1;
    if (sceneMode_) {
      private_ = std::make_unique<TKovaBaseList>(owner_->Types(), w, h);
      private_->SetServices(services);
      picture_.SetSize(w, h, 32);
      private_->SetDisplay(&picture_);
      film_->SetScene(private_.get());
    } else {
      film_->SetOwner(owner_, Id(), GetName());
    }
    // The control takes the film's clamped size, which is why SetProp ignores width and height.
    SetBounds(Left(), Top(), w, h);
    film_->PrepareFilm();
    if (private_) private_->Update();
  }
  Invalidate();
  elapsedMs_ = 0;
  ended_ = false;
  // Two steps mean the first update shows frame 0 and the clock starts only on the third.
  startSteps_ = 2;
}

void TKovaCinema::SetIndex(int32_t i) {
  // The clock is set from the frame, and startSteps_ makes the next update show that frame even if
  // the film already stands on it.
  elapsedMs_ = FilmMsOfFrame(i);
  ended_ = false;
  startSteps_ = 2;
}

void TKovaCinema::SetVolume(int32_t v) {
  // Negative volumes become 0.
  volume_ = std::max(v, 0);
  if (film_) film_->SetVolume(volume_);
}

bool TKovaCinema::Update() {
  if (film_) film_->SetActive(!paused_ && !AniPaused());
  if (!paused_) {
    if (!ended_ && !AniPaused() && startSteps_ < 1)
      elapsedMs_ = Sat32(int64_t{elapsedMs_} + (owner_ ? owner_->FrameDelta() : 0));
    int32_t frame = FilmFrameOfMs(elapsedMs_);
    const int32_t count = film_ ? film_->TotalFrames() : 0;
    if (frame >= count) {
      if (!repeat_) {
        if (autoScrap_) return true;
        // The ended_ check posts the play-end event only once per end.
        if (!ended_ && !onPlayEnd_.empty() && owner_)
          owner_->Events().Post(Id(), onPlayEnd_, {}, static_cast<uint8_t>(PR_ONPLAYEND));
        ended_ = true;
        frame = std::max(count - 1, 0);
      } else {
        // Hardened: an empty film stays on frame 0 instead of dividing by zero.
        const int64_t wrapped =
            count > 0 ? int64_t{frame} % count + (film_ ? film_->LoopStart() : 0) : 0;
        frame = static_cast<int32_t>(std::clamp<int64_t>(wrapped, 0, std::max(count - 1, 0)));
        elapsedMs_ = FilmMsOfFrame(frame);
      }
    }
    // Showing only changed frames avoids redrawing the same one, except on the first step after a
    // change.
    if (film_ && (startSteps_ == 2 || frame != film_->CurrentFrame())) film_->ShowFrame(frame);
    if (startSteps_ > 0) --startSteps_;
  }
  // The private scene runs on even while paused, with the owner's frame delta.
  if (private_) {
    private_->SetFrameDelta(owner_ ? owner_->FrameDelta() : 0);
    private_->Update();
    ForwardDirty();
  }
  return false;
}

void TKovaCinema::ForwardDirty() {
  // During a transition the whole control is repainted, since the private scene's dirty list is
  // not used then.
  if (private_->TransitionRunning()) {
    Invalidate();
    return;
  }
  const int32_t x = ScreenLeft(), y = ScreenTop();
  // Each dirty rectangle moves from private-scene coordinates to the screen by the cinema's screen
  // position.
  for (const Rect& r : private_->ActiveScreen().DirtyRects().Rects())
    InvalidateRect(r.Offset(x, y));
}

void TKovaCinema::Draw(TCustomDIBX& target) {
  if (private_ && IsVisible()) {
    const int32_t x = ScreenLeft(), y = ScreenTop();
    // The screen's dirty areas move the other way, into private coordinates, so the private scene
    // redraws what was damaged under it.
    if (TKovaBase* screen = Screen())
      for (const Rect& r : screen->DirtyRects().Rects())
        private_->ActiveScreen().AddDirtyRect(r.Offset(-x, -y));
    private_->Draw(picture_);
    target.Draw(x, y, Rect{0, 0, picture_.Width(), picture_.Height()}, picture_);
    private_->ClearDirty();
  }
  // Children are drawn after the film, so they stay on top.
  DrawChildren(target);
}

PropValue TKovaCinema::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_VOLUME:
      return PropValue::Int(volume_);
    case PR_REPEAT:
      return PropValue::Bool(repeat_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_INDEX:
      // Negative frames are reported as 0.
      return PropValue::Int(film_ ? std::max(film_->CurrentFrame(), 0) : 0);
    case PR_COUNT:
      return PropValue::Int(film_ ? film_->TotalFrames() : 0);
    case PR_PLAYING:
      // Playing means not yet on the last frame and paused neither by the property nor by the
      // animation pause.
      return PropValue::Bool(film_ && film_->CurrentFrame() < film_->TotalFrames() - 1 &&
                             !paused_ && !AniPaused());
    case PR_REWINDONLOAD:
      return PropValue::Bool(rewindOnLoad_);
    case PR_MUTEONLOAD:
      return PropValue::Bool(muteOnLoad_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaCinema::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_PAUSED:
      paused_ = v.b;
      if (film_) film_->SetPaused(paused_ || AniPaused());
      break;
    case PR_VOLUME:
      SetVolume(v.i);
      break;
    case PR_REPEAT:
      repeat_ = v.b;
      // Turning repeat on lets an ended film run again.
      if (repeat_) ended_ = false;
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_INDEX:
      SetIndex(v.i);
      break;
    case PR_REWINDONLOAD:
      rewindOnLoad_ = v.b;
      break;
    case PR_MUTEONLOAD:
      muteOnLoad_ = v.b;
      break;
    case PR_WIDTH:
    case PR_HEIGHT:
      break;  // the film's size
    default:
      TKovaControl::SetProp(code, v);
  }
}

void TKovaCinema::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  WriteSceneString(w, source_);
  w.U8(repeat_);
  w.U8(paused_);
  w.U8(autoScrap_);
  WriteSceneString(w, onPlayEnd_);
  WriteSceneString(w, onIdle_);
  // The frame the clock stands at: the one shown after any update, and also right after a load
  // (which shows it only at the next update), so a load saves again to the same bytes.
  const int32_t last = film_ ? std::max(film_->TotalFrames() - 1, 0) : 0;
  w.I32(std::clamp(FilmFrameOfMs(elapsedMs_), 0, last));
  w.U8(rewindOnLoad_);
  w.I32(volume_);
  w.U8(muteOnLoad_);
  w.U8(ended_);
}

void TKovaCinema::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  std::string source = ReadSceneString(r);
  repeat_ = r.U8() != 0;
  paused_ = r.U8() != 0;
  autoScrap_ = r.U8() != 0;
  onPlayEnd_ = ReadSceneString(r);
  if (version > 103) onIdle_ = ReadSceneString(r);
  int32_t index = 0;
  if (version > 116) {
    index = r.I32();
    rewindOnLoad_ = r.U8() != 0;
  }
  int32_t volume = volume_;
  if (version > 128) {
    volume = r.I32();
    muteOnLoad_ = r.U8() != 0;
  }
  const bool ended = version > 132 ? r.U8() != 0 : false;
  // A film that cannot be opened keeps its name, so the next save writes it again.
  try {
    SetSource(source);
  } catch (const Error&) {
    source_ = std::move(source);
  }
  // A mute-on-load film starts at volume 0, even though the saved volume was read.
  SetVolume(muteOnLoad_ ? 0 : volume);
  // Index 0 needs no call, since SetSource already starts the clock at 0.
  if (index > 0 && !rewindOnLoad_) SetIndex(index);
  // ended is set last because SetSource and SetIndex both clear it.
  ended_ = ended;
}

}  // namespace kova
