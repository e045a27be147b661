// The parts of a game save and of the status data, in the order they are written. Each subsystem
// that has state in a save provides one part. A load parses every part into fresh objects first
// and commits only when all of them parsed, so a damaged save never leaves the game half
// replaced.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kova {

// What an entry says before its parts: the version every part reads with and, for a game save,
// its caption and where the game resumes.
struct SaveHeader {
  int32_t version = 0;
  std::string caption;
  std::string resumePage;
  int32_t resumePosition = 0;
};

class SavePart {
 public:
  virtual ~SavePart() = default;
  virtual std::string Name() const = 0;
  // Whether records of this version carry the part (parts come and go with versions).
  virtual bool Present(int version) const { return true; }
  virtual void Write(ByteWriter& w) const = 0;
  // Reads the part into fresh objects kept until Commit or Discard; the running game does not
  // change. Throws FormatError when the record is damaged.
  virtual void Parse(ByteReader& r, const SaveHeader& header) = 0;
  // Replaces the running state by what Parse read. Must not fail.
  virtual void Commit() = 0;
  virtual void Discard() = 0;
};

// A part whose running object can only read a record into itself: the record is read once into
// a scratch object to check it, kept as bytes, and read again into the running object on commit.
struct ReplayCodec {
  std::string name;
  std::function<bool(int version)> present;  // none: every version
  std::function<void(ByteWriter&)> write;
  std::function<void(ByteReader&, int version)> check;  // into a scratch object
  std::function<void(ByteReader&, int version)> apply;  // into the running object
};
std::unique_ptr<SavePart> MakeReplayPart(ReplayCodec codec);

class SaveParts {
 public:
  void Add(std::unique_ptr<SavePart> part) { parts_.push_back(std::move(part)); }
  // Runs after every part committed (boxes that show loaded text refresh themselves).
  void AddAfterLoad(std::function<void()> step) { afterLoad_.push_back(std::move(step)); }
  int Count() const { return static_cast<int>(parts_.size()); }
  std::vector<std::string> Names() const;

  // Writes the parts a record of `version` carries.
  void Write(ByteWriter& w, int version) const;
  // Parses every part the header's version carries, in order, then commits them all; on any
  // failure every part is discarded and the error passes on.
  void Load(ByteReader& r, const SaveHeader& header);

 private:
  std::vector<std::unique_ptr<SavePart>> parts_;
  std::vector<std::function<void()>> afterLoad_;
};

}  // namespace kova
