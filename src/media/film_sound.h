// The sounds of films' sound tracks: a sound component of the main scene with an internal name,
// driven through the film's handle.
#pragma once

#include <memory>
#include <string>

#include "scene/film.h"

namespace kova {

class TKovaBaseList;

// A sound of `source` (an absolute title name) in `scene`, stopped until the track starts it;
// the sound goes with the handle.
std::unique_ptr<FilmSound> MakeFilmSound(TKovaBaseList& scene, const std::string& source);

}  // namespace kova
