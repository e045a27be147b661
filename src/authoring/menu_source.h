// Preview menu files as authors write them: the writer of the binary file, and its text form
//   menu version=103 size=320,240
//   item "start"
//     x=10
//     normal_source="menu\start.vel"
// with one indented key=value line per stored field (the keys of `kova menu dump`); fields left
// out are empty or 0. Decompiling and compiling give back the file byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "scene/prev_menu_file.h"

namespace kova::authoring {

Bytes WritePrevMenuFile(const PrevMenuFile& menu);
std::string DecompileMenu(const PrevMenuFile& menu);
// Throws SourceError naming `shown` and the line.
PrevMenuFile CompileMenuSource(std::string_view text, const std::string& shown);
// The file as JSON: version, width, height and items with the keys of the text form; strings
// as stored, in UTF-8; fields the version does not store left out.
std::string MenuJson(const PrevMenuFile& menu);

}  // namespace kova::authoring
