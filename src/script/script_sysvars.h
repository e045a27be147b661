// The system variables the interpreter, the shell clock and the project own, registered into a
// player's registry.
#pragma once

#include <functional>

#include "expr/sysvars.h"
#include "script/callman.h"
#include "script/project_file.h"

namespace kova {

// @TickCount and @UpdateCount from the shell's clock.
void RegisterShellSysVars(SysVarRegistry& r, const ShellClock& clock);
// @Result, @StackCount, @ParamCount, @ParamStr and @Sender from the interpreter `interpreter`
// returns; none (before a title runs) reads as outside any call.
void RegisterInterpreterSysVars(SysVarRegistry& r, std::function<TCallMan*()> interpreter);
// @ScrWidth, @ScrHeight and @Title from the project file.
void RegisterProjectSysVars(SysVarRegistry& r, const ProjectFile& file);
// Dates that follow play time from `startDate`, and @PCTickCount as play time, so that a run
// does not depend on the wall clock (headless runs, tests).
void UsePlayTimeDates(SysVarRegistry& r, const ShellClock& clock, long double startDate);

}  // namespace kova
