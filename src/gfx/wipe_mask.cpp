#include "gfx/wipe_mask.h"

namespace kova {

void RegisterMaskWipes(WipeTable& table) { (void)table; }

}  // namespace kova
