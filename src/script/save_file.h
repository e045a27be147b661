// save.dat: an archive holding the status data shared by every game of a title
// ("STATUSSAVEDATA") and one entry per game slot ("GAMESAVEDATA" and the slot number).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "script/save_parts.h"

namespace kova {

inline constexpr int32_t kGameSaveVersion = 134;
// Older game saves lack parts the player cannot do without.
inline constexpr int32_t kOldestGameSaveVersion = 107;
inline constexpr int32_t kStatusVersion = 103;
inline constexpr std::string_view kStatusEntry = "STATUSSAVEDATA";
inline constexpr std::string_view kGameEntryPrefix = "GAMESAVEDATA";

std::string GameEntryName(int32_t slot);
// The slot of a game entry's name; nothing for other names and negative or unreadable numbers.
std::optional<int32_t> SlotOfEntry(std::string_view name);

// "Status" and the version as three digits.
void WriteStatusTag(ByteWriter& w, int32_t version = kStatusVersion);
// The status version of a tag; data that does not begin with "Status" is version 0 and is read
// from its start.
int32_t ReadStatusTag(ByteReader& r);

// The framing of a game entry: version, caption, resume page and position.
void WriteGameHeader(ByteWriter& w, const SaveHeader& h);
SaveHeader ReadGameHeader(ByteReader& r);

// One game entry as the slot list shows it.
struct SlotCaption {
  int32_t slot = 0;
  std::string caption;
  int32_t version = 0;
};

// The archive's entries, read and replaced as a whole. Opening a missing file gives an empty
// archive; a damaged one throws.
class SaveArchive {
 public:
  explicit SaveArchive(const std::filesystem::path& file);
  ~SaveArchive();
  SaveArchive(const SaveArchive&) = delete;
  SaveArchive& operator=(const SaveArchive&) = delete;

  bool Has(std::string_view entry) const;
  Bytes Read(std::string_view entry);
  // Replaces or adds an entry; other entries stay as they are.
  void Put(std::string_view entry, Bytes data);
  // The whole archive as a file holds it.
  Bytes Compose();
  std::vector<std::string> EntryNames() const;
  // The game entries in archive order, with their captions; entries whose framing cannot be
  // read are left out.
  std::vector<SlotCaption> Slots();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kova
