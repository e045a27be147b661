// The text types of the player's object table: message boxes, labels and bitmap-font labels.
#pragma once

namespace kova {

class ControlTypes;

void RegisterTextControls(ControlTypes& t);

}  // namespace kova
