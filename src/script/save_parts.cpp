/*
 * Wraps a ReplayCodec as a SavePart and runs an ordered list of parts. Write emits only the parts
 * the given version carries, and Load parses all of them before committing any. ReplayPart checks
 * a record into a scratch object, keeps the bytes it consumed, and replays those bytes into the
 * running object on Commit.
 */
#include "script/save_parts.h"

namespace kova {

namespace {

class ReplayPart : public SavePart {
 public:
  explicit ReplayPart(ReplayCodec codec) : codec_(std::move(codec)) {}
  std::string Name() const override { return codec_.name; }
  bool Present(int version) const override {
    return !codec_.present || codec_.present(version);
  }
  void Write(ByteWriter& w) const override { codec_.write(w); }
  void Parse(ByteReader& r, const SaveHeader& header) override {
    const size_t from = r.Pos();
    codec_.check(r, header.version);
    // The bytes that check consumed since `from` are copied, so Commit can read the same record
    // again after the source reader is gone.
    const std::span<const uint8_t> read = r.ReadSince(from);
    parsed_.assign(read.begin(), read.end());
    file_ = r.File();
    version_ = header.version;
    parsedAny_ = true;
  }
  void Commit() override {
    if (!parsedAny_) return;
    ByteReader r(parsed_, file_);
    codec_.apply(r, version_);
    // Clearing the bytes afterwards makes a second Commit without a new Parse do nothing.
    Discard();
  }
  void Discard() override {
    parsed_.clear();
    parsedAny_ = false;
  }

 private:
  ReplayCodec codec_;
  Bytes parsed_;
  std::string file_;
  int version_ = 0;
  bool parsedAny_ = false;
};

}  // namespace

std::unique_ptr<SavePart> MakeReplayPart(ReplayCodec codec) {
  return std::make_unique<ReplayPart>(std::move(codec));
}

std::vector<std::string> SaveParts::Names() const {
  std::vector<std::string> names;
  for (const auto& p : parts_)
    names.push_back(p->Name());
  return names;
}

void SaveParts::Write(ByteWriter& w, int version) const {
  for (const auto& p : parts_)
    if (p->Present(version)) p->Write(w);
}

// Hardened: every part is parsed before any commits, because a damaged save must never leave the
// game half replaced.
void SaveParts::Load(ByteReader& r, const SaveHeader& header) {
  try {
    for (const auto& p : parts_)
      if (p->Present(header.version)) p->Parse(r, header);
  } catch (...) {
    // Every part is discarded, including parts that had not parsed yet, before the error is
    // rethrown.
    for (const auto& p : parts_)
      p->Discard();
    throw;
  }
  for (const auto& p : parts_)
    if (p->Present(header.version)) p->Commit();
  for (const auto& step : afterLoad_)
    step();
}

}  // namespace kova
