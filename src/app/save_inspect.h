// What `kova save` shows of a save.dat: its game slots, one game entry's framing and
// interpreter, and the status data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kova {

// One line per game entry in the file's order: "SLOT<TAB>VERSION<TAB>CAPTION" (UTF-8).
std::string SaveListText(const std::filesystem::path& file);
// The entry of a slot as JSON: the framing, where the scene and history records lie, and the
// interpreter's record. Throws Error when the slot is missing or its record is damaged.
std::string GameSaveJson(const std::filesystem::path& file, int32_t slot);
// The tables of a slot's game save, or of the status data without a slot, as lines (UTF-8):
// for a game block first "active<TAB>NAME"; then per table "table<TAB>NAME", "status<TAB>0|1",
// "field<TAB>NAME<TAB>TYPE<TAB>SIZE" per field, "records<TAB>R<TAB>current<TAB>INDEX", one line
// per record with its fields as text separated by tabs, and an empty line. Texts escape a
// backslash as \\, a tab as \t, CR LF as \n and other control bytes as \xNN. Throws Error
// when the slot is missing or its records are damaged.
std::string SaveTablesText(const std::filesystem::path& file, std::optional<int32_t> slot);
// The status data as JSON: version, status variables, read marks, the picture cache setting and
// the number of status tables.
std::string StatusJson(const std::filesystem::path& file);

}  // namespace kova
