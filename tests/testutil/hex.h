// Bytes as lower-case hexadecimal pairs separated by spaces ("64 00 01"), for comparing binary
// output with the bytes a format must have.
#pragma once

#include <cstdio>
#include <string>

#include "common/bytes.h"

namespace kova::test {

inline std::string HexOf(const Bytes& b) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    out += (i ? " " : "") + std::string(buf);
  }
  return out;
}

}  // namespace kova::test
