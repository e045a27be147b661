// Kova's own icon (data/kova.svg at 256x256 pixels, PNG), built into the program: the icon of a
// title that brings none.
#pragma once

#include <cstdint>
#include <span>

namespace kova {

std::span<const uint8_t> ProjectIcon();

}  // namespace kova
