#include "authoring/desktop_entry.h"

#include "gfx/codecs.h"
#include "vfs/file_stream.h"

namespace kova::authoring {

namespace fs = std::filesystem;

namespace {

// A value of a desktop entry is one line: the line breaks, tabs and backslashes a title's name
// may hold are written as the format's escapes; other control characters are left out.
std::string EntryValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

// The program of an Exec line: quoted when it holds a character the line's own syntax reserves,
// and '%' doubled, which would start a field code.
std::string ExecProgram(std::string_view program) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (program.find_first_of(kReserved) == std::string_view::npos) return out;
  return '"' + out + '"';
}

// The first stem beside `player` under which neither the entry nor the icon exists yet.
std::string FreeStem(const fs::path& player) {
  const fs::path folder = player.parent_path();
  const std::string name = player.filename().string();
  std::string stem = name;
  for (int n = 2; fs::exists(folder / (stem + ".desktop")) || fs::exists(folder / (stem + ".png"));
       ++n)
    stem = name + "-" + std::to_string(n);
  return stem;
}

}  // namespace

std::string DesktopEntryText(std::string_view title, std::string_view program,
                             std::string_view icon) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + EntryValue(title) + "\n"
         "Icon=" + EntryValue(icon) + "\n"
         "Exec=" + EntryValue(ExecProgram(program)) + "\n"
         "Terminal=false\n"
         "Categories=Game;AdventureGame;\n";
}

DesktopFiles WriteDesktopFiles(const fs::path& player, std::string_view title,
                               std::span<const uint8_t> icon, const std::string& iconShown) {
  // Decoded once, so a damaged icon stops the build rather than a desktop showing nothing.
  ReadPng(icon, iconShown);
  const std::string stem = FreeStem(player);
  const std::string program = player.filename().string();
  DesktopFiles files{player.parent_path() / (stem + ".desktop"),
                     player.parent_path() / (stem + ".png")};
  const std::string entry = DesktopEntryText(title.empty() ? program : title, program, stem);
  WriteFileAtomic(files.icon, icon);
  WriteFileAtomic(files.entry, AsBytes(entry));
  return files;
}

}  // namespace kova::authoring
