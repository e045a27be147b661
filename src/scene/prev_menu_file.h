// The preview menu's file: "KovaPrevMenu", a three-digit version 100..103, the menu's size and
// one record per item with its pictures, overlays, name and cursor. Strings are kept as stored
// (the menu makes them absolute when it loads them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace kova {

inline constexpr const char* kPrevMenuMagic = "KovaPrevMenu";
inline constexpr int kPrevMenuOldest = 100, kPrevMenuNewest = 103;
inline constexpr const char* kPrevMenuFormatMessage =
    "KovaPreviewMenu:このファイル形式には対応していません";
inline constexpr const char* kPrevMenuVersionMessage =
    "KovaPreviewMenu:このバージョンのファイル形式には対応していません";

// The title's message (one of the two above), with where and why for the trace and tools.
class PrevMenuError : public Error {
 public:
  PrevMenuError(const char* message, std::string detail)
      : Error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

struct PrevMenuItemRecord {
  int32_t x = 0, y = 0;
  std::string normalSource;
  uint8_t captureMask = 0;
  std::string name;
  std::string hoverSource, leaveSource, clickSource;
  std::string disabledSource;                            // version > 100
  std::string disabledHoverSource, disabledLeaveSource;  // version > 102
  std::string hoverOverlay, leaveOverlay, clickOverlay;
  std::string disabledHoverOverlay, disabledLeaveOverlay;  // version > 101
  int32_t overlayX = 0, overlayY = 0;
  std::string cursor;
  bool operator==(const PrevMenuItemRecord&) const = default;
};

struct PrevMenuFile {
  int version = kPrevMenuNewest;
  int32_t width = 0, height = 0;
  std::vector<PrevMenuItemRecord> items;
  bool operator==(const PrevMenuFile&) const = default;
};

// Which fields a version stores.
inline bool StoresDisabledSource(int version) {
  return version > 100;
}
inline bool StoresDisabledOverlays(int version) {
  return version > 101;
}
inline bool StoresDisabledHoverLeave(int version) {
  return version > 102;
}

// Parses the whole file before anything is given back. Throws PrevMenuError: the format
// message for a wrong magic, a truncated file or an impossible count; the version message for
// a version outside 100..103.
PrevMenuFile ReadPrevMenuFile(std::span<const uint8_t> data, const std::string& name);

}  // namespace kova
