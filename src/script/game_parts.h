// The parts of game saves and status data that the script runtime owns: the interpreter, the
// variables and the table blocks.
#pragma once

#include <functional>
#include <memory>

#include "expr/params.h"
#include "expr/table_block.h"
#include "script/save_parts.h"

namespace kova {

class TCallMan;

// The interpreter of the running project (none before it starts: a load then fails).
std::unique_ptr<SavePart> MakeInterpreterSavePart(std::function<TCallMan*()> interpreter);
std::unique_ptr<SavePart> MakeGameVarsSavePart(TParamCollection& vars);
std::unique_ptr<SavePart> MakeStatusVarsSavePart(TParamCollection& vars);
// A table block, carried by records of versions above `after`.
std::unique_ptr<SavePart> MakeTableBlockSavePart(KeptTableBlock& block, int after);

}  // namespace kova
