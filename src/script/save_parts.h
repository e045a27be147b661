// The parts of a game save, in the order they are written. Each subsystem that has state in a
// game save provides one part. A load parses every part into fresh objects first and commits
// only when all of them parsed, so a damaged save never leaves the game half replaced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kova {

class SavePart {
 public:
  virtual ~SavePart() = default;
  virtual std::string Name() const = 0;
  virtual void Write(ByteWriter& w) const = 0;
  // Reads the part into fresh objects kept until Commit or Discard; the running game does not
  // change. Throws FormatError when the record is damaged.
  virtual void Parse(ByteReader& r, int version) = 0;
  // Replaces the running state by what Parse read. Must not fail.
  virtual void Commit() = 0;
  virtual void Discard() = 0;
};

class SaveParts {
 public:
  void Add(std::unique_ptr<SavePart> part) { parts_.push_back(std::move(part)); }
  int Count() const { return static_cast<int>(parts_.size()); }
  std::vector<std::string> Names() const;

  void Write(ByteWriter& w) const;
  // Parses every part in order, then commits them all; on any failure every part is discarded
  // and the error passes on.
  void Load(ByteReader& r, int version);

 private:
  std::vector<std::unique_ptr<SavePart>> parts_;
};

}  // namespace kova
