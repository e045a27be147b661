// Text properties hold lines separated by CR LF (a lone CR or LF also ends a line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// The lines of a text property; an empty text has no lines, a final line break adds none.
std::vector<std::string> SplitTextLines(std::string_view text);
// The lines joined with CR LF.
std::string JoinTextLines(const std::vector<std::string>& lines);

// The character codes of one line of title text: a double-byte character is lead × 256 +
// trail, a lead byte at the very end stands alone.
std::vector<uint16_t> CharCodes(std::string_view line);

}  // namespace kova
