/*
 * Builds a screenshot's file name from the title and a timestamp, and writes the PNG under a name
 * not yet taken. ScreenshotName replaces characters a file name cannot hold, splits the day count
 * into date and time, and adds a counter. SaveScreenshot makes the folder and gives WriteFileNew a
 * function that turns an attempt index into a name.
 */
#include "app/screenshots.h"

#include <cstdio>
#include <system_error>

#include "common/error.h"
#include "expr/datetime.h"
#include "vfs/file_stream.h"

namespace kova {

namespace fs = std::filesystem;

std::string ScreenshotName(std::string_view titleUtf8, long double now, int n) {
  std::string title;
  for (const char c : titleUtf8) {
    // Compared as unsigned so the bytes of multi-byte UTF-8 characters, all 0x80 or more, stay as
    // they are rather than counting as control bytes below a space.
    const auto u = static_cast<unsigned char>(c);
    title += u < ' ' || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                     c == '<' || c == '>' || c == '|'
                 ? '_'
                 : c;
  }
  // A title of dots alone would name the folder itself or its parent.
  if (title.empty() || title.find_first_not_of('.') == std::string::npos) title = "Kova";
  const DateParts d = DecodeDate(now);
  const TimeParts t = DecodeTime(now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d-%02d-%02d", d.year, d.month, d.day,
                t.hour, t.min, t.sec);
  std::string name = title + stamp;
  // Only a counter of 2 or more shows, so the first attempt gets the plain name and the second
  // ends in " (2).png".
  if (n > 1) name += " (" + std::to_string(n) + ")";
  return name + ".png";
}

fs::path SaveScreenshot(const fs::path& folder, std::string_view titleUtf8, long double now,
                        std::span<const uint8_t> png) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Error("cannot make the folder " + folder.string() + ": " + ec.message());
  // The index is shifted by one so index 0 gives n = 1, the name without a counter, and index 1
  // gives " (2)".
  return WriteFileNew(
      [&](int i) { return folder / ScreenshotName(titleUtf8, now, i + 1); }, png);
}

}  // namespace kova
