// The text commands: TextIns points a message box at its own text block, TextClr empties a
// box, CallHist shows a range of the history in a box, ClrHist and ClrRead empty the history
// and the read marks, FormatHist takes the history's text format from an object.
#pragma once

namespace kova {

class CommandFactory;
struct SceneServices;

// Registers the six commands; they act on the scene and history of `services`, which must
// outlive the factory's pages.
void RegisterTextCommands(CommandFactory& f, SceneServices& services);

}  // namespace kova
