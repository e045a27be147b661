// Transitions driven by an 8-bit mask: each frame builds the mask for the progress, and every
// target pixel is composed from the outgoing and incoming pixels by its mask value.
#pragma once

#include "gfx/wipe.h"

namespace kova {
}  // namespace kova
