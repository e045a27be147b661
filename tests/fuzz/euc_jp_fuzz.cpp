// Any bytes as downloaded EUC-JP: the conversion never reads past the end, never grows the text,
// and gives well-formed Shift_JIS (every lead byte followed by a trail byte); the lines joined
// for PR_TEXT hold no line break.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/euc_jp.h"
#include "scene/http.h"

namespace {

bool IsLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrail(uint8_t b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sjis = kova::EucJpToSjis(std::span<const uint8_t>(data, size));
  if (sjis.size() > size) __builtin_trap();
  for (size_t i = 0; i < sjis.size(); ++i) {
    // 0x80 and 0xFF are copied alone and lead nothing.
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (!IsLead(b)) continue;
    if (i + 1 >= sjis.size() || !IsTrail(static_cast<uint8_t>(sjis[i + 1]))) __builtin_trap();
    ++i;
  }
  const std::string joined = kova::JoinLines(sjis, '\x01');
  if (joined.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
