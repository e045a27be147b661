#include "script/save_parts.h"

namespace kova {

std::vector<std::string> SaveParts::Names() const {
  std::vector<std::string> names;
  for (const auto& p : parts_)
    names.push_back(p->Name());
  return names;
}

void SaveParts::Write(ByteWriter& w) const {
  for (const auto& p : parts_)
    p->Write(w);
}

// Hardened: every part is parsed before any commits, because a damaged save must never leave the
// game half replaced.
void SaveParts::Load(ByteReader& r, int version) {
  try {
    for (const auto& p : parts_)
      p->Parse(r, version);
  } catch (...) {
    for (const auto& p : parts_)
      p->Discard();
    throw;
  }
  for (const auto& p : parts_)
    p->Commit();
}

}  // namespace kova
