// The virtual-key codes controls answer: titles and the key variables use these numbers.
#pragma once

namespace kova {

enum VirtualKey : int {
  kVkReturn = 0x0D,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPageUp = 0x21,
  kVkPageDown = 0x22,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkF12 = 0x7B,
};

}  // namespace kova
