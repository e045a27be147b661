/*
 * Turns the bytes of a preview menu file into a PrevMenuFile in one pass: magic, three ASCII
 * version digits, width, height, an item count, then one record per item whose optional strings
 * depend on the version. Each FormatError the reader raises becomes a PrevMenuError with the
 * format message and the reader's text as detail, while an unsupported version gets the version
 * message.
 */
#include "scene/prev_menu_file.h"

#include "common/bytes.h"

namespace kova {
namespace {

// The smallest item record (version 100, every string empty).
constexpr size_t kMinItemBytes = 53;

// A string: an i32 count, a count below 1 being empty.
std::string MenuString(ByteReader& r) {
  // A zero or negative count consumes only its own four bytes.
  const int32_t n = r.I32();
  return n < 1 ? std::string() : r.Str(static_cast<size_t>(n));
}

// The field order is fixed: version 101 adds disabledSource, 102 also the two disabled overlays,
// and 103 the disabled hover and leave sources, which sit before the overlays.
PrevMenuItemRecord ReadItem(ByteReader& r, int version) {
  PrevMenuItemRecord it;
  it.x = r.I32();
  it.y = r.I32();
  it.normalSource = MenuString(r);
  it.captureMask = r.U8();
  it.name = MenuString(r);
  it.hoverSource = MenuString(r);
  it.leaveSource = MenuString(r);
  it.clickSource = MenuString(r);
  if (StoresDisabledSource(version)) it.disabledSource = MenuString(r);
  if (StoresDisabledHoverLeave(version)) {
    it.disabledHoverSource = MenuString(r);
    it.disabledLeaveSource = MenuString(r);
  }
  it.hoverOverlay = MenuString(r);
  it.leaveOverlay = MenuString(r);
  it.clickOverlay = MenuString(r);
  if (StoresDisabledOverlays(version)) {
    it.disabledHoverOverlay = MenuString(r);
    it.disabledLeaveOverlay = MenuString(r);
  }
  it.overlayX = r.I32();
  it.overlayY = r.I32();
  it.cursor = MenuString(r);
  return it;
}

}  // namespace

PrevMenuFile ReadPrevMenuFile(std::span<const uint8_t> data, const std::string& name) {
  ByteReader r(data, name);
  try {
    if (!r.Match(kPrevMenuMagic)) r.Fail("not a preview menu file");
    const std::string digits = r.Str(3);
    PrevMenuFile f;
    int version = 0;
    for (char c : digits) {
      // Offset 12 is the first digit, just past the twelve-byte magic.
      if (c < '0' || c > '9') r.FailAt(12, "version " + digits);
      version = version * 10 + (c - '0');
    }
    if (version < kPrevMenuOldest || version > kPrevMenuNewest)
      throw PrevMenuError(kPrevMenuVersionMessage, name + ": version " + digits);
    f.version = version;
    f.width = r.I32();
    f.height = r.I32();
    const size_t countAt = r.Pos();
    const int32_t count = r.I32();
    // Hardened: a negative count, or one the bytes left cannot hold, is damage.
    if (count < 0) r.FailAt(countAt, "item count " + std::to_string(count));
    const uint32_t n = r.Count(static_cast<uint32_t>(count), kMinItemBytes, "item");
    f.items.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
      f.items.push_back(ReadItem(r, version));
    return f;
  } catch (const FormatError& e) {
    throw PrevMenuError(kPrevMenuFormatMessage, e.what());
  }
}

}  // namespace kova
