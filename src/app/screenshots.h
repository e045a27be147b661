// Screenshots the player takes on F12: PNG files in the user's pictures folder, named by the
// title and the time, never replacing a file that is there.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kova {

// "TITLE YYYY-MM-DD HH-MM-SS.png", with " (N)" before the extension for N > 1; characters a
// file name cannot hold become "_". `now` counts days since 1899-12-30.
std::string ScreenshotName(std::string_view titleUtf8, long double now, int n);

// Writes the PNG into `folder` (made when missing) under the first free name; the path written,
// or an Error naming the folder.
std::filesystem::path SaveScreenshot(const std::filesystem::path& folder,
                                     std::string_view titleUtf8, long double now,
                                     std::span<const uint8_t> png);

}  // namespace kova
