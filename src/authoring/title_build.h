// `kova build`: a source folder to a playable title (game.dat and install.dat, or a player with
// the title appended).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "authoring/desktop_entry.h"
#include "authoring/property_keys.h"
#include "common/bytes.h"

namespace kova::authoring {

// Asset conversion: files whose extension has a converter are stored under the converter's name
// and bytes instead of being copied (pictures to .vel, ...).
struct ConvertedAsset {
  std::string name;  // archive name (CP932)
  Bytes data;
};
struct AssetInput {
  const std::string& archiveName;      // CP932
  const Bytes& data;                   // the file's bytes
  const std::filesystem::path& file;   // where it lies, for forms that name other files
  const std::string& shown;            // its name in errors
};
using AssetConverter = std::function<ConvertedAsset(const AssetInput& in)>;

// The converters of one build; whoever builds fills them, so builds never share them.
class AssetConverters {
 public:
  // `extension` with the dot, in any case; a second converter for it replaces the first.
  void Register(std::string extension, AssetConverter converter);
  // The converter of a file's extension (with the dot, any case); nothing when none is known.
  const AssetConverter* Find(std::string_view extension) const;

 private:
  std::map<std::string, AssetConverter, std::less<>> byExtension_;
};

struct BuildOptions {
  BuildOptions() = default;
  // The catalogue's property names and no converters.
  BuildOptions(std::filesystem::path source, std::filesystem::path output,
               std::optional<std::filesystem::path> embedPlayer = std::nullopt)
      : source(std::move(source)), output(std::move(output)), embedPlayer(std::move(embedPlayer)) {}

  std::filesystem::path source;
  std::filesystem::path output;
  // Writes OUTPUT/<player's file name> = the player with the archive appended, and beside it a
  // desktop entry with the title's icon (the source folder's icon.png, else defaultIcon; with
  // neither, no desktop files).
  std::optional<std::filesystem::path> embedPlayer;
  Bytes defaultIcon;  // a PNG picture
  PropertyKeys keys;  // property names of the pages' component commands
  AssetConverters converters;
};

struct BuildReport {
  int pages = 0;
  int projects = 0;
  int converted = 0;
  int copied = 0;
  std::filesystem::path archive;  // game.dat or the player that carries the title
  std::optional<DesktopFiles> desktop;  // with a player that carries the title
};

// The archive name of a file below the source folder: relative path with '\', CP932, ".kss" ->
// ".ksb", "kova.kps" -> "kova.kpb".
std::string ArchiveNameOf(const std::filesystem::path& relative);

// Throws SourceError (source file and line) or Error.
BuildReport BuildTitle(const BuildOptions& options);

}  // namespace kova::authoring
