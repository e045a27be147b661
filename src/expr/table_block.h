// The table blocks of a save (game tables, status tables). Until scripts can make tables the
// player keeps the block it read and writes it back byte for byte, so tables a save holds survive.
#pragma once

#include "common/bytes.h"

namespace kova {

class KeptTableBlock {
 public:
  static constexpr uint32_t kVersion = 100;

  // The block of a game's tables (`status` false) or of the status tables.
  explicit KeptTableBlock(bool status) : status_(status) {}

  // The block as read, or one without tables.
  void Write(ByteWriter& w) const;
  // Checks one block at the reader's position and keeps it; throws FormatError when damaged and
  // then keeps what it held.
  void Read(ByteReader& r);
  void Clear() { kept_.clear(); }
  // Tables in the block.
  uint32_t TableCount() const;

 private:
  bool status_;
  Bytes kept_;
};

}  // namespace kova
