// How the title's picture fits the window: the scale a window opens with, the letterboxed place
// of the picture in any window or display, the filter it is drawn with, and the way back from
// window pixels to title pixels. Plain arithmetic, so it is tested without a display.
#pragma once

#include <cstdint>

#include "common/geometry.h"

namespace kova {

// How the picture is filtered when scaled: nearest-neighbour for whole multiples and linear
// otherwise, or always the one named.
enum class ScaleFilter { kAuto, kNearest, kLinear };

struct WindowScaling {
  int32_t scale = 0;  // title pixels per window pixel at opening; 0: the largest that fits
  ScaleFilter filter = ScaleFilter::kAuto;
  bool wholeMultiplesInFullScreen = false;
};

// The largest whole multiple at which a picture of width × height plus `chrome` rows above it
// fits in 90 % of the usable area; at least 1.
int32_t AutoScale(int32_t width, int32_t height, int32_t chrome, const Rect& usable);

// The largest rectangle of the picture's proportions centred in `area` (whole multiples of the
// picture's size only, when asked and one fits).
Rect FitPicture(int32_t width, int32_t height, const Rect& area, bool wholeMultiples);

// Whether the picture drawn into `target` is filtered nearest-neighbour.
bool UsesNearest(ScaleFilter filter, int32_t width, int32_t height, const Rect& target);

// The title pixel under a pixel of the window, for a picture of width × height drawn into
// `target`; outside the picture (the dock, the borders) it lies outside the title's screen.
Point WindowToTitle(Point p, int32_t width, int32_t height, const Rect& target);
// The window pixel at the centre of a title pixel.
Point TitleToWindow(Point p, int32_t width, int32_t height, const Rect& target);

}  // namespace kova
