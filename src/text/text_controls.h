// The text types of the player's object table: message boxes, labels, bitmap-font labels and
// menus.
#pragma once

namespace kova {

class ControlTypes;

void RegisterTextControls(ControlTypes& t);

}  // namespace kova
