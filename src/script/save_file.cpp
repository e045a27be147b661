/*
 * Names, frames and stores the entries of the save archive. A game entry's name is the prefix
 * followed by its slot number, status data opens with a nine-byte text tag, and each game entry
 * opens with a header of version, caption, resume page and position. SaveArchive keeps the archive
 * collection behind Impl and loads the file once when it is constructed. Put changes entries only
 * in memory, and Compose produces the bytes of a whole file. Slots walks EntryNames, keeps the
 * names that SlotOfEntry accepts and reads only the first two header fields of each.
 */
#include "script/save_file.h"

#include <charconv>
#include <cstdio>

#include "common/stream.h"
#include "vfs/archive.h"

namespace kova {

std::string GameEntryName(int32_t slot) {
  // Slot 3 gives "GAMESAVEDATA3". There is no padding, so SlotOfEntry reads the name back as 3.
  return std::string(kGameEntryPrefix) + std::to_string(slot);
}

std::optional<int32_t> SlotOfEntry(std::string_view name) {
  if (!name.starts_with(kGameEntryPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kGameEntryPrefix.size());
  int32_t slot = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
  // These names are rejected: "GAMESAVEDATA" has no digits, "GAMESAVEDATA7a" leaves a character
  // after the number, a number beyond int32 fails in from_chars, and "GAMESAVEDATA-1" parses but
  // is negative.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || slot < 0)
    return std::nullopt;
  return slot;
}

void WriteStatusTag(ByteWriter& w, int32_t version) {
  char tag[16];
  // %.3d pads to three digits, so version 103 writes "Status103" and 7 writes "Status007". Only
  // those nine characters are written, without the terminating zero.
  std::snprintf(tag, sizeof tag, "Status%.3d", static_cast<int>(version));
  w.Raw(std::string_view(tag, 9));
}

int32_t ReadStatusTag(ByteReader& r) {
  const size_t start = r.Pos();
  if (r.Left() < 9) return 0;
  const std::string tag = r.Str(9);
  if (!tag.starts_with("Status")) {
    // Rewinding lets the caller read untagged version-0 data from its first byte.
    r.Seek(start);
    return 0;
  }
  int32_t version = 0;
  const char* digits = tag.data() + 6;
  const auto [end, ec] = std::from_chars(digits, digits + 3, version);
  // Non-digit characters give version 0, but the nine tag bytes stay consumed.
  return ec == std::errc() && end == digits + 3 ? version : 0;
}

void WriteGameHeader(ByteWriter& w, const SaveHeader& h) {
  w.I32(h.version);
  w.LpString(h.caption);
  w.LpString(h.resumePage);
  w.I32(h.resumePosition);
}

SaveHeader ReadGameHeader(ByteReader& r) {
  SaveHeader h;
  h.version = r.I32();
  h.caption = r.LpString();
  h.resumePage = r.LpString();
  h.resumePosition = r.I32();
  return h;
}

struct SaveArchive::Impl {
  TVrFileCollection archive;
};

SaveArchive::SaveArchive(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  // A missing path or one that is not a regular file leaves the archive empty; the error_code
  // overload keeps the check from throwing.
  if (std::filesystem::is_regular_file(file, ec)) impl_->archive.OpenArchive(file);
}

SaveArchive::~SaveArchive() = default;

bool SaveArchive::Has(std::string_view entry) const {
  return impl_->archive.FindEntry(entry) != nullptr;
}

Bytes SaveArchive::Read(std::string_view entry) {
  return impl_->archive.ReadEntryBytes(entry);
}

void SaveArchive::Put(std::string_view entry, Bytes data) {
  // Any entry already under this name is deleted before the new memory entry is added.
  impl_->archive.DeleteEntry(entry);
  TVrFile& e = impl_->archive.AddMemoryEntry(std::string(entry));
  e.data = std::make_unique<TNxBigMemoryStream>(std::move(data));
}

Bytes SaveArchive::Compose() {
  TNxBigMemoryStream out;
  impl_->archive.SaveArchive(out);
  return std::move(out.Data());
}

std::vector<std::string> SaveArchive::EntryNames() const {
  std::vector<std::string> names;
  // The end-of-archive marker entry is not reported as a name.
  for (int i = 0; i < impl_->archive.Count(); ++i)
    if (impl_->archive.At(i).Name() != TVrFileCollection::kEofName)
      names.push_back(impl_->archive.At(i).Name());
  return names;
}

std::vector<SlotCaption> SaveArchive::Slots() {
  std::vector<SlotCaption> slots;
  for (const std::string& name : EntryNames()) {
    const std::optional<int32_t> slot = SlotOfEntry(name);
    if (!slot) continue;
    // An Error while reading either field skips only that entry; other exception types pass on.
    try {
      const Bytes entry = Read(name);
      ByteReader r(entry, name);
      SlotCaption s;
      s.slot = *slot;
      s.version = r.I32();
      s.caption = r.LpString();
      slots.push_back(std::move(s));
    } catch (const Error&) {
    }
  }
  return slots;
}

}  // namespace kova
