// The forms in which authors give pictures, map files and films to `kova build`: PNG pictures,
// frame lists for animations, map regions and films as text, each turned into the file the player
// reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace kova::authoring {

class AssetConverters;

// A PNG picture as a one-frame .vel (its alpha becomes the alpha plane). `shown` names the file
// in errors.
Bytes PngToVel(const Bytes& png, const std::string& shown);

// An animation (".kani"): one frame a line, `FILE.png DELAY` (display time in milliseconds, at
// least 1), the file relative to the list's folder; '#' starts a comment. Errors name `shown`
// and the line.
Bytes AnimationToVel(std::string_view text, const std::filesystem::path& folder,
                     const std::string& shown);

// Map regions (".kmap"), one a line, earlier regions winning where they overlap:
//   NAME rect LEFT TOP RIGHT BOTTOM
//   NAME ellipse LEFT TOP RIGHT BOTTOM
//   NAME poly X1 Y1 X2 Y2 X3 Y3 ...
// NAME is a word or a quoted string; coordinates are inclusive pixels of the picture.
Bytes MapTextToMap(std::string_view text, const std::string& shown);
// The text form of a map file (what MapTextToMap reads back to the same bytes).
std::string MapToText(const Bytes& map, const std::string& shown);

// .png -> .vel, .kani -> .vel, .kmap -> .map and .kfs -> .kcm or .kmt (by the film's kind).
void RegisterAuthorForms(AssetConverters& converters);

}  // namespace kova::authoring
