/*
 * Splits CP932 text into lines, joins lines with CR LF and turns a line into character codes. Each
 * walk steps by cp932::CharLen, so the trail byte of a double-byte character is never taken for a
 * line break or a character of its own.
 */
#include "text/text_lines.h"

#include <cstdint>

#include "common/cp932.h"

namespace kova {

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = cp932::CharLen(text, i);
    if (n == 1 && (text[i] == '\r' || text[i] == '\n')) {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one break: "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps the empty
      // line between them.
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
      continue;
    }
    i += n;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::vector<uint16_t> CharCodes(std::string_view line) {
  std::vector<uint16_t> codes;
  for (size_t i = 0; i < line.size();) {
    const size_t n = cp932::CharLen(line, i);
    uint16_t code = static_cast<uint8_t>(line[i]);
    if (n == 2) code = static_cast<uint16_t>((code << 8) | static_cast<uint8_t>(line[i + 1]));
    codes.push_back(code);
    i += n;
  }
  return codes;
}

}  // namespace kova
