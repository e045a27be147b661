/*
 * Implements "kova eval", which compiles and prints expressions in one of two modes that share a
 * single sequence: load table blocks, make the --var variables, evaluate each expression, then
 * save table blocks. With --title, a headless Player runs the title for the given frames and calls
 * that sequence through its inspect callback, on the title's own store, functions and tables.
 * Without --title, a store, function set, file manager and table set are built here, with an
 * optional fixed clock and random seed. Every option is read before the expressions, so option
 * values are never taken as expressions.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "app/player.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "common/cp932.h"
#include "expr/convert.h"
#include "expr/datetime.h"
#include "expr/params.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"
#include "expr/table_funcs.h"
#include "platform/discs.h"
#include "platform/scripted_prompt.h"
#include "vfs/file_manager.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

const char* const kUsage =
    "usage: kova eval [--var NAME:TYPE[=TEXT]]... [--typed] [--hex] [--now YYYY-MM-DDTHH:MM:SS]\n"
    "                 [--seed N] [--base DIR] [--load-tables game|status:FILE]...\n"
    "                 [--save-tables game|status:FILE]... EXPR...\n"
    "       kova eval --title DIR [--frames N] [--step MS] [--input FILE] [--platform-log FILE]\n"
    "                 [--var ...]... [--typed] [--hex] [--now ...] [--seed N]\n"
    "                 [--load-tables ...]... [--save-tables ...]... EXPR...\n"
    "Compiles and evaluates each expression in order against one variable store and one set of\n"
    "tables and prints one line per expression: its value, <none>, or !compile: MESSAGE. TYPE is\n"
    "int, float, bool or str. --load-tables reads a block of game or status tables, as a save\n"
    "holds it, before the first expression (a damaged block is an error and nothing is\n"
    "evaluated); --save-tables writes the block of that kind after the last one. DBLoadTsvFile\n"
    "reads below --base. Use -- before an expression that begins with '-'.\n"
    "  --title DIR    play the title in DIR headless for N frames (default 1) first, then\n"
    "                 evaluate against its variables, scene and tables; no exit page runs and\n"
    "                 no status data is written\n"
    "  --step MS      game time per frame (default 16); --input: scripted input as for play\n"
    "  --platform-log FILE  the title's requests to the desktop, as for play\n"
    "  --hex          string results as their Shift_JIS bytes in hexadecimal";

// A --load-tables or --save-tables value: the kind of block and the file.
struct TableBlockArg {
  bool status;
  std::string file;
};

// Splits at the first ':', so a file path may hold more colons; "status:a.bin" gives {true,
// "a.bin"}. "game:" fails because nothing follows the colon. A value without a colon makes `kind`
// the whole text, and it is rejected.
TableBlockArg ParseTableBlockArg(const std::string& v, const char* option) {
  const size_t colon = v.find(':');
  const std::string kind = v.substr(0, colon);
  if (colon == std::string::npos || colon + 1 == v.size() || (kind != "game" && kind != "status"))
    throw UsageError(std::string(option) + " needs game:FILE or status:FILE");
  return {kind == "status", v.substr(colon + 1)};
}

// The file must hold exactly one block, with no trailing bytes. A read failure throws before
// AdoptTables, so that file changes no tables, though blocks adopted earlier stay.
void LoadTableBlock(TDBManager& tables, const TableBlockArg& a) {
  const Bytes data = ReadWholeFile(a.file);
  ByteReader r(data, a.file);
  TableGroup group = TDBManager::ReadTables(r, a.status);
  if (!r.AtEnd()) r.Fail("bytes after the table block");
  tables.AdoptTables(std::move(group));
}

long double ParseNow(const std::string& s) {
  int y, mo, d, h, mi, se;
  char tail;
  // The trailing %c counts as a seventh field when extra text follows, so only a count of exactly
  // 6 is accepted.
  if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6)
    throw UsageError("--now needs YYYY-MM-DDTHH:MM:SS");
  long double date, time;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, 0, time))
    throw UsageError("--now is not a valid date and time: " + s);
  // The date value and the time-of-day value are added into one clock value.
  return date + time;
}

int TypeOf(const std::string& t) {
  if (t == "int") return kTypeInt;
  if (t == "float") return kTypeFloat;
  if (t == "bool") return kTypeFlag;
  if (t == "str") return kTypeStr;
  throw UsageError("unknown variable type '" + t + "' (int, float, bool or str)");
}

// Any type code other than int, float or flag is printed as str.
const char* TypePrefix(int t) {
  switch (t) {
    case kTypeInt:
      return "int:";
    case kTypeFloat:
      return "float:";
    case kTypeFlag:
      return "bool:";
    default:
      return "str:";
  }
}

// Makes the --var variables in the store.
void MakeVariables(TParamCollection& store, const std::vector<std::string>& vars) {
  for (const std::string& v : vars) {
    const size_t colon = v.find(':');
    if (colon == std::string::npos) throw UsageError("--var needs NAME:TYPE[=TEXT]: " + v);
    const size_t eq = v.find('=', colon);
    const std::string name = ArgToCp932(v.substr(0, colon), "variable name");
    const int type =
        TypeOf(v.substr(colon + 1, eq == std::string::npos ? std::string::npos : eq - colon - 1));
    TParamCollectionItem* item;
    try {
      item = &store.NewVariable(name, type, 0);
    } catch (const Error& e) {
      throw UsageError(e.what());
    }
    // The text is stored through SetStr on the new variable's value.
    if (eq != std::string::npos) item->Value().SetStr(ArgToCp932(v.substr(eq + 1), "value"));
  }
}

struct Printing {
  bool typed = false, hex = false;
};

// Two lowercase digits per byte, high nibble first, so byte 0x82 gives "82". The uint8_t cast
// keeps bytes at 0x80 or above from indexing with a negative value.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    out += kDigits[static_cast<uint8_t>(ch) >> 4];
    out += kDigits[static_cast<uint8_t>(ch) & 15];
  }
  return out;
}

// Evaluates each expression in turn (CP932 texts) and prints its line.
void EvaluateAll(const std::vector<std::string>& texts, TParamCollection& store,
                 TSysFuncMan& funcs, Printing how) {
  for (const std::string& text : texts) {
    // A fresh parser for each expression. The store is shared, so variables set by one expression
    // are seen by later ones.
    TKovaParser p;
    try {
      p = CompileExpression(text);
    } catch (const Error& err) {
      std::printf("!compile: %s\n", err.what());
      // A compile failure prints its line, and the remaining expressions still run.
      continue;
    }
    p.Evaluate(store, funcs);
    const TCustomParam* r = p.Result();
    if (!r) {
      std::printf("<none>\n");
      continue;
    }
    const std::string value = r->AsStr();
    // Hexadecimal is used only for string results. Every other result is converted from CP932 to
    // UTF-8.
    const bool asHex = how.hex && r->TypeCode() == kTypeStr;
    std::printf("%s%s\n", how.typed ? TypePrefix(r->TypeCode()) : "",
                asHex ? Hex(value).c_str() : cp932::ToUtf8(value).c_str());
  }
}

// Each named file is written on its own, through WriteFileAtomic.
void SaveTableBlocks(const TDBManager& tables, const std::vector<TableBlockArg>& saves) {
  for (const TableBlockArg& a : saves) {
    ByteWriter w;
    tables.SaveTables(w, a.status);
    WriteFileAtomic(a.file, w.Data());
  }
}

}  // namespace

int RunEval(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const auto vars = args.Options("var");
  Printing how;
  how.typed = args.Flag("typed");
  how.hex = args.Flag("hex");
  const auto now = args.Option("now");
  const auto seed = args.Option("seed");
  const auto base = args.Option("base");
  const auto title = args.Option("title");
  const auto frames = args.Option("frames");
  const auto step = args.Option("step");
  const auto input = args.Option("input");
  const auto platformLog = args.Option("platform-log");
  std::vector<TableBlockArg> loads, saves;
  for (const std::string& v : args.Options("load-tables"))
    loads.push_back(ParseTableBlockArg(v, "--load-tables"));
  for (const std::string& v : args.Options("save-tables"))
    saves.push_back(ParseTableBlockArg(v, "--save-tables"));
  std::vector<std::string> exprs;
  while (auto e = args.NextIf())
    exprs.push_back(ArgToCp932(*e, "expression"));
  args.Done();
  if (exprs.empty()) throw UsageError("no expression given");
  if (!title && (frames || step || input || platformLog))
    throw UsageError("--frames, --step, --input and --platform-log need --title");
  if (title && base) throw UsageError("--base and --title exclude each other");
  // Read as a signed 32-bit number, then cast, so "-1" becomes 4294967295.
  const std::optional<uint32_t> seedValue =
      seed ? std::optional<uint32_t>(static_cast<uint32_t>(ParseIntArg(*seed, "--seed")))
           : std::nullopt;
  if (now) ParseNow(*now);  // checked here, so a bad date is a usage error in both modes

  if (title) {
    PlayerOptions o;
    o.folders = {*title};
    o.headless = true;
    // Frames run from 1 to INT32_MAX and default to 1; the step runs from 1 to 3000 ms.
    o.frames = frames ? ParseNumberArg(*frames, "--frames", 1, INT32_MAX) : 1;
    if (step) o.stepMs = static_cast<int32_t>(ParseNumberArg(*step, "--step", 1, 3000));
    if (input) o.inputFile = *input;
    if (platformLog) o.platformLog = *platformLog;
    o.seed = seedValue;
    if (now) o.date = *now;
    o.finish = false;
    // Captures locals by reference; Run calls it while they are still alive.
    o.inspect = [&](TParamCollection& store, TSysFuncMan& funcs, TDBManager& tables) {
      for (const TableBlockArg& a : loads)
        LoadTableBlock(tables, a);
      MakeVariables(store, vars);
      EvaluateAll(exprs, store, funcs, how);
      SaveTableBlocks(tables, saves);
    };
    const int code = Player(std::move(o)).Run();
    if (code != 0) std::fprintf(stderr, "kova eval: the title in %s did not start\n", title->c_str());
    // Any nonzero player code becomes exit code 1.
    return code == 0 ? 0 : 1;
  }

  // A player without a scene: the defaults, with a fixed clock when one is given.
  SysVarRegistry sysVars;
  // The clock is parsed once, so every date request returns the same instant.
  if (now) sysVars.SetDateTime([at = ParseNow(*now)] { return at; });
  TParamCollection store(&sysVars);
  TSysFuncMan funcs;
  if (seedValue) funcs.SetRandomSeed(*seedValue);
  // Files are found exactly as the player finds them, below the base folder.
  ScriptedPrompt prompt;
  MountedDiscs discs;
  TVrFileManager files(prompt, discs);
  files.AddArchive("");
  if (base) {
    files.SetBaseFolder(*base);
    // Functions get file access only when --base is given.
    funcs.SetFileAccess(&files);
  }
  TDBManager tables;
  // The table functions' file reader returns nothing without --base, and a failed read also yields
  // nothing instead of an error.
  RegisterTableFunctions(funcs, tables, [&](const std::string& name) -> std::optional<Bytes> {
    if (!base) return std::nullopt;
    try {
      return files.ReadFile(name);
    } catch (const Error&) {
      return std::nullopt;
    }
  });
  for (const TableBlockArg& a : loads)
    LoadTableBlock(tables, a);
  MakeVariables(store, vars);
  EvaluateAll(exprs, store, funcs, how);
  SaveTableBlocks(tables, saves);
  return 0;
}

}  // namespace kova::cli
