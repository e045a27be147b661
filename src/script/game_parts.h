// The parts of game saves and status data that the script runtime owns: the interpreter, the
// variables and the table blocks.
#pragma once

#include <functional>
#include <memory>

#include "expr/params.h"
#include "expr/tables.h"
#include "script/save_parts.h"

namespace kova {

class TCallMan;

// The interpreter of the running project (none before it starts: a load then fails).
std::unique_ptr<SavePart> MakeInterpreterSavePart(std::function<TCallMan*()> interpreter);
std::unique_ptr<SavePart> MakeGameVarsSavePart(TParamCollection& vars);
std::unique_ptr<SavePart> MakeStatusVarsSavePart(TParamCollection& vars);
// The block of the game tables (`status` false) or of the status tables, carried by records of
// versions above `after`. A load reads the block whole before the manager changes.
std::unique_ptr<SavePart> MakeTablesSavePart(TDBManager& tables, bool status, int after);

}  // namespace kova
