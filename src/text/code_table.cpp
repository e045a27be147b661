/*
 * Fills a 65,536-entry table from CP932 to Unicode by passing every single-byte and
 * lead-plus-trail code through iconv once; codes that do not convert stay 0.
 */
#include "text/code_table.h"

#include <iconv.h>

#include <array>

#include "common/cp932.h"

namespace kova {

namespace {

// One character through iconv; 0 when it does not convert.
char32_t Convert(iconv_t cd, const char* in, size_t inLen) {
  std::array<char, 8> outBuf{};
  char* src = const_cast<char*>(in);
  char* dst = outBuf.data();
  size_t left = inLen;
  size_t room = outBuf.size();
  // Resets the converter's shift state so a failed code does not affect the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return 0;
  // Only exactly four output bytes, one UTF-32 scalar, are accepted; any other length gives 0.
  if (room != outBuf.size() - 4) return 0;  // exactly one scalar
  auto b = [&](int i) { return static_cast<char32_t>(static_cast<uint8_t>(outBuf[i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

}  // namespace

CodeTable::CodeTable() : table_(0x10000, 0) {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  // If iconv cannot open the conversion, every entry stays 0.
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (uint32_t code = 1; code < 0x10000; ++code) {
    std::array<char, 2> bytes{};
    size_t len = 1;
    if (code < 0x100) {
      bytes[0] = static_cast<char>(code);
    } else {
      bytes[0] = static_cast<char>(code >> 8);
      bytes[1] = static_cast<char>(code & 0xFF);
      len = 2;
      // A two-byte code such as 0x8140 is split into 0x81 and 0x40 and is tried only when the high
      // byte is a lead byte.
      if (!cp932::IsLead(static_cast<uint8_t>(bytes[0]))) continue;
    }
    // A lead byte alone is not a character and stays 0.
    if (len == 1 && cp932::IsLead(static_cast<uint8_t>(bytes[0]))) continue;
    table_[code] = Convert(cd, bytes.data(), len);
  }
  iconv_close(cd);
  // Japanese system fonts draw the backslash position as the yen sign.
  table_[0x5C] = U'\u00A5';
}

}  // namespace kova
