/*
 * Registers system variables as callbacks that read their owners on every access. Shell and
 * project variables capture their sources by reference, so those sources must outlive the
 * registry. Interpreter variables call the supplied function each time and read as zero or empty
 * when it returns null.
 */
#include "script/script_sysvars.h"

namespace kova {

void RegisterShellSysVars(SysVarRegistry& r, const ShellClock& clock) {
  r.Register(kSysTickCount, SysVarSource::Int([&clock] { return clock.gameClock; }));
  r.Register(kSysUpdateCount, SysVarSource::Int([&clock] { return clock.frameCount; }));
}

void RegisterInterpreterSysVars(SysVarRegistry& r, std::function<TCallMan*()> interpreter) {
  auto cm = std::move(interpreter);
  r.SetResultVar([cm]() -> TCustomParam* {
    TCallMan* c = cm();
    return c ? c->TopResult() : nullptr;
  });
  r.Register(kSysStackCount, SysVarSource::Int([cm] {
               TCallMan* c = cm();
               return c ? static_cast<int32_t>(c->Depth()) : 0;
             }));
  // One counter serves both @ParamCount and the length of the @ParamStr list.
  auto argCount = [cm] {
    TCallMan* c = cm();
    return c ? c->ArgCount() : 0;
  };
  r.Register(kSysParamCount, SysVarSource::Int(argCount));
  r.Register(kSysParamStr, SysVarSource::List(argCount, [cm](int i) {
               TCallMan* c = cm();
               return c ? c->Arg(i) : std::string();
             }));
  r.Register(kSysSender, SysVarSource::Str([cm] {
               TCallMan* c = cm();
               return c ? c->SenderName() : std::string();
             }));
}

void RegisterProjectSysVars(SysVarRegistry& r, const ProjectFile& file) {
  r.Register(kSysScrWidth, SysVarSource::Int([&file] { return file.screenWidth; }));
  r.Register(kSysScrHeight, SysVarSource::Int([&file] { return file.screenHeight; }));
  r.Register(kSysTitle, SysVarSource::Str([&file] { return file.title; }));
}

void UsePlayTimeDates(SysVarRegistry& r, const ShellClock& clock, long double startDate) {
  // Play time divided by 86,400,000, the milliseconds in a day, gives days. For example,
  // 43,200,000 ms of play reads as startDate + 0.5.
  r.SetDateTime([&clock, startDate] { return startDate + clock.gameClock / 86400000.0L; });
  // @PCTickCount reads the same play-time clock, cut to 32 bits.
  r.SetTick([&clock] { return static_cast<uint32_t>(clock.gameClock); });
}

}  // namespace kova
