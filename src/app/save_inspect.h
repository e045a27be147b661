// What `kova save` shows of a save.dat: its game slots, one game entry's framing and
// interpreter, and the status data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kova {

// One line per game entry in the file's order: "SLOT<TAB>VERSION<TAB>CAPTION" (UTF-8).
std::string SaveListText(const std::filesystem::path& file);
// The entry of a slot as JSON: the framing, where the scene and history records lie, and the
// interpreter's record. Throws Error when the slot is missing or its record is damaged.
std::string GameSaveJson(const std::filesystem::path& file, int32_t slot);
// The status data as JSON: version, status variables, read marks, the picture cache setting and
// the number of status tables.
std::string StatusJson(const std::filesystem::path& file);

}  // namespace kova
