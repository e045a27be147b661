/*
 * Implements the out-of-line members of ByteReader and ByteWriter: seeking, 80-bit floats, strings
 * and errors. Every failure ends in FailAt, which throws a FormatError carrying the file name and
 * an absolute offset.
 */
#include "common/bytes.h"

#include "common/float80.h"

namespace kova {

// A position equal to the size is allowed and leaves the reader at the end.
void ByteReader::Seek(size_t pos) {
  if (pos > data_.size()) Fail("position " + std::to_string(pos) + " beyond the end");
  pos_ = pos;
}

long double ByteReader::F80() {
  Need(10, "float");
  long double v = DecodeFloat80(data_.data() + pos_);
  pos_ += 10;
  return v;
}

std::string ByteReader::Str(size_t n) {
  return std::string(AsText(Span(n)));
}

// The length is consumed even when it is 0 or negative, and an empty string is returned in that
// case.
std::string ByteReader::LpString() {
  int32_t n = I32();
  if (n <= 0) return {};
  Need(static_cast<size_t>(n), "string");
  return Str(static_cast<size_t>(n));
}

void ByteReader::FailCount(uint64_t count, const char* what) const {
  Fail(std::string(what) + " count " + std::to_string(count) + " exceeds the data");
}

// Consumes the magic only on a full match; otherwise the position is unchanged.
bool ByteReader::Match(std::string_view magic) {
  if (Left() < magic.size() || std::memcmp(data_.data() + pos_, magic.data(), magic.size()) != 0)
    return false;
  pos_ += magic.size();
  return true;
}

void ByteReader::Fail(const std::string& what) const {
  FailAt(pos_, what);
}

// The reported offset is base_ plus pos, so a base of 256 and a pos of 4 reports 260.
void ByteReader::FailAt(size_t pos, const std::string& what) const {
  throw FormatError(file_, base_ + pos, what);
}

void ByteReader::FailNeed(size_t n, const char* what) const {
  Fail(std::string(what) + " of " + std::to_string(n) + " bytes passes the end (" +
       std::to_string(Left()) + " left)");
}

void ByteWriter::F80(long double v) {
  uint8_t b[10];
  EncodeFloat80(v, b);
  Raw(b, 10);
}

}  // namespace kova
