// The 38 script functions over the in-memory tables, DBCreateTable to DBClearRecord.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "expr/sysfunc.h"
#include "expr/tables.h"

namespace kova {

// The bytes of a title file by its script name; nothing when the title has no such file (or it
// cannot be read).
using TitleFileLoader = std::function<std::optional<Bytes>(const std::string& cp932Name)>;

// Registers the table functions over `db`; DBLoadTsvFile reads through `loader`.
void RegisterTableFunctions(TSysFuncMan& man, TDBManager& db, TitleFileLoader loader);

}  // namespace kova
