// The movie slot of the final mix: every playing movie's soundtrack, added in the order they
// were plugged in.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/final_mix.h"
#include "media/movie.h"

namespace kova {

class MovieMixer final : public MixInput {
 public:
  explicit MovieMixer(std::mutex& mixLock) : mixLock_(mixLock) {}

  // Frame thread.
  void Attach(MovieSoundtrack* track) {
    std::lock_guard guard(mixLock_);
    tracks_.push_back(track);
  }
  void Detach(MovieSoundtrack* track) {
    std::lock_guard guard(mixLock_);
    std::erase(tracks_, track);
  }
  // Clocked devices, frame thread: the list changes only on this thread, so it is read here
  // without the mix lock.
  void FillAhead(size_t frames) {
    for (MovieSoundtrack* track : tracks_) track->FillAhead(frames);
  }
  void AddInto(int16_t* mix, size_t frames) override {
    for (MovieSoundtrack* track : tracks_) track->AddInto(mix, frames);
  }

 private:
  std::mutex& mixLock_;
  std::vector<MovieSoundtrack*> tracks_;
};

}  // namespace kova
