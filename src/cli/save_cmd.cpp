/*
 * Inspects a title's save.dat through four actions. Each action takes FILE and its own options,
 * calls Done, then writes the text built by the save inspection functions to standard output
 * without adding a newline. Every action that finishes returns 0, and any exception from those
 * functions propagates out of RunSave.
 */
#include <cstdio>
#include <optional>

#include "app/save_inspect.h"
#include "cli/args.h"
#include "cli/commands.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova save list FILE\n"
    "       kova save dump FILE --slot N\n"
    "       kova save status FILE\n"
    "       kova save tables FILE [--slot N | --status]\n"
    "\n"
    "Shows a title's save.dat. 'list' prints one line per game save in the file's order:\n"
    "SLOT, save version and caption, separated by tabs. 'dump' prints one game save as JSON:\n"
    "its caption, resume page and position, where its scene and history records lie, and the\n"
    "interpreter's position, arguments and call stack. 'status' prints the status data shared\n"
    "by every game as JSON: status variables, read marks and the picture cache setting.\n"
    "'tables' prints the tables of one game save (--slot N) or of the status data (--status,\n"
    "the default), one block of lines per table: 'table NAME', 'status 0|1', one 'field NAME\n"
    "TYPE SIZE' per field, 'records R current INDEX', then each record's fields separated by\n"
    "tabs, and an empty line; a game save first names its active table ('active NAME').\n"
    "Backslashes, tabs, line breaks (CR LF) and other control bytes in texts are written \\\\,\n"
    "\\t, \\n and \\xNN.";

}  // namespace

int RunSave(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::puts(kUsage);
    return 0;
  }
  const std::string action = args.Next("an action (list, dump, status or tables)");
  // Actions match exactly; an unknown one is a usage error that lists all four.
  if (action == "list") {
    const std::string file = args.Next("FILE");
    args.Done();
    // fputs writes the text as built, so any final newline comes from SaveListText.
    std::fputs(SaveListText(file).c_str(), stdout);
  } else if (action == "dump") {
    const std::string file = args.Next("FILE");
    const auto slot = args.Option("slot");
    // dump has no status fallback, so --slot is required, and the slot must lie in 0..INT32_MAX.
    if (!slot) throw UsageError("dump needs --slot N");
    const int32_t n = static_cast<int32_t>(ParseNumberArg(*slot, "--slot", 0, INT32_MAX));
    args.Done();
    std::fputs(GameSaveJson(file, n).c_str(), stdout);
  } else if (action == "status") {
    const std::string file = args.Next("FILE");
    args.Done();
    std::fputs(StatusJson(file).c_str(), stdout);
  } else if (action == "tables") {
    const std::string file = args.Next("FILE");
    const auto slot = args.Option("slot");
    const bool status = args.Flag("status");
    // Giving both --slot and --status is a usage error. Giving neither leaves n empty, which the
    // usage text describes as the status tables.
    if (slot && status) throw UsageError("tables takes --slot N or --status, not both");
    std::optional<int32_t> n;
    if (slot) n = static_cast<int32_t>(ParseNumberArg(*slot, "--slot", 0, INT32_MAX));
    args.Done();
    std::fputs(SaveTablesText(file, n).c_str(), stdout);
  } else {
    throw UsageError("unknown action '" + action + "' (list, dump, status or tables)");
  }
  return 0;
}

}  // namespace kova::cli
