#include "scene/motion.h"

#include <algorithm>
#include <cmath>

#include "common/saturate.h"
#include "scene/object.h"

namespace kova {

int32_t FilmFrameOfMs(int64_t ms) {
  // Floor division keeps negative times on the same rule.
  const int64_t num = 3 * std::clamp<int64_t>(ms, INT64_MIN / 4, INT64_MAX / 4) + 24;
  const int64_t q = num >= 0 ? num / 50 : -((-num + 49) / 50);
  return Sat32(q);
}

int32_t FilmMsOfFrame(int64_t frame) {
  return Sat32(RoundHalfEven(static_cast<long double>(frame) * kFilmFrameMs));
}

bool TKovaMotion::Advance(TKovaControl& c, int32_t delta, bool repeat) {
  MotionFilm& film = *film_;
  bool moved = false;
  // A script moved a control that plays a relative film: the film follows from the new place.
  if (startSteps_ <= 0 && film.Relative() && (c.Left() != lastLeft_ || c.Top() != lastTop_)) {
    film.SetMotionBase({c.Left(), c.Top()});
    finished_ = false;
    moved = true;
  }
  if (finished_) return false;
  if (startSteps_ == 2) {
    film.SetMotionBase(film.Relative() ? Point{c.Left(), c.Top()} : Point{0, 0});
    film.SetBasePriority(c.GetPriority());
    lastLeft_ = c.Left();
    lastTop_ = c.Top();
  }
  // Hardened: the elapsed time saturates, because a film left running for weeks must not wrap.
  if (startSteps_ < 1 && !c.AniPaused()) elapsedMs_ = Sat32(int64_t{elapsedMs_} + delta);
  // The frame is below 2^31 / 16 whatever the elapsed time, so it fits.
  frame_ = FilmFrameOfMs(elapsedMs_);
  bool result = false;
  const int32_t count = film.TotalFrames();
  if (frame_ >= count) {
    if (repeat) {
      // Hardened: an empty film stays on frame 0 and a loop start outside the film is held
      // inside it, because 0 frames would divide by zero.
      const int64_t wrapped = count > 0 ? int64_t{frame_} % count + film.LoopStart() : 0;
      frame_ = static_cast<int32_t>(std::clamp<int64_t>(wrapped, 0, std::max(count - 1, 0)));
      elapsedMs_ = FilmMsOfFrame(frame_);
    } else {
      frame_ = std::max(count - 1, 0);
      finished_ = true;
      result = true;
    }
  }
  if (startSteps_ == 2 || film.CurrentFrame() != frame_ || moved) film.ShowFrame(frame_);
  if (startSteps_ > 0) --startSteps_;
  lastLeft_ = c.Left();
  lastTop_ = c.Top();
  return result;
}

}  // namespace kova
