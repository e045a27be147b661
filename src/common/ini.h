// INI text (sections in brackets, key=value lines), as the player's settings file uses. Section
// and key names match without regard to ASCII case; the first occurrence wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Decimal with an optional sign, or hexadecimal after '$' or "0x"; nothing for anything else or
// a decimal outside the signed 32-bit range.
std::optional<int32_t> ParseIniInteger(std::string_view text);

class TIniFile {
 public:
  TIniFile() = default;
  explicit TIniFile(std::string_view text);

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  // Decimal with an optional sign, or hexadecimal after '$' or "0x"; the default otherwise.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // An integer that is not 0 is true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

 private:
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> entries_;
};

// Edits INI text while keeping it: setting a key rewrites only the value on that key's line (or
// adds the key at the end of its section, or adds the section at the end), and every other byte
// (unknown sections and keys, comments, blank lines, CR LF or LF endings, the order) stays.
// A key is found exactly as TIniFile finds it.
class TIniText {
 public:
  TIniText() = default;
  explicit TIniText(std::string_view text);

  // Throws Error for names or values TIniFile would read back differently (line breaks, a ']'
  // in a section, '=' in a key, spaces at either end).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kova
