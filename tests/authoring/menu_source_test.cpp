// Preview menu files: their sizes per version, the reader's two messages, and the source form
// giving back every version byte for byte.
#include "authoring/menu_source.h"

#include <gtest/gtest.h>

#include "authoring/source_syntax.h"
#include "common/cp932.h"

namespace kova::authoring {
namespace {

// Builds the smallest menu: one default item in a 320 by 240 menu, so its size shows only the
// per-version layout, and a fresh call is the value the read-back is compared with.
PrevMenuFile OneEmptyItem(int version) {
  PrevMenuFile m;
  m.version = version;
  m.width = 320;
  m.height = 240;
  m.items.emplace_back();
  return m;
}

// Every field set, Japanese names and backslashed paths included.
PrevMenuFile Full(int version) {
  PrevMenuFile m;
  m.version = version;
  m.width = 640;
  m.height = 480;
  // Two items, so the second differs in x, in its source name and in a Japanese name given as
  // CP932 bytes; value() takes for granted that the conversion succeeds.
  for (int i = 0; i < 2; ++i) {
    PrevMenuItemRecord it;
    it.x = 10 + i;
    it.y = -20;
    it.normalSource = "menu\\start" + std::to_string(i) + ".vel";
    it.captureMask = 1;
    it.name = cp932::FromUtf8(i ? "続き" : "start").value();
    it.hoverSource = "menu\\hover.kmt";
    it.leaveSource = "leave.kmt";
    it.clickSource = "click.kmt";
    // Fields the version does not store are left empty, so the file read back can equal
    // Full(version) field for field.
    if (StoresDisabledSource(version)) it.disabledSource = "off.vel";
    if (StoresDisabledHoverLeave(version)) {
      it.disabledHoverSource = "offh.vel";
      it.disabledLeaveSource = "offl.vel";
    }
    // A backslash and escaped quotes in one string test the source form's escaping in the
    // byte-for-byte round trip.
    it.hoverOverlay = "ov\\\"quoted\".vel";
    it.leaveOverlay = "ovl.vel";
    it.clickOverlay = "ovc.vel";
    if (StoresDisabledOverlays(version)) {
      it.disabledHoverOverlay = "dov.vel";
      it.disabledLeaveOverlay = "dol.vel";
    }
    it.overlayX = 300;
    it.overlayY = 400;
    it.cursor = "hand.cur";
    m.items.push_back(it);
  }
  return m;
}

TEST(MenuFile, OneEmptyItemPerVersionAndItsSize) {
  // Going down from version 103, the one-item file shrinks by 8, 8 and then 4 bytes, matching the
  // fields older versions leave out.
  const std::pair<int, size_t> cases[] = {{103, 100}, {102, 92}, {101, 84}, {100, 80}};
  for (const auto& [version, size] : cases) {
    SCOPED_TRACE(version);
    const Bytes b = WritePrevMenuFile(OneEmptyItem(version));
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(ReadPrevMenuFile(b, "m.kpm"), OneEmptyItem(version));
  }
}

TEST(MenuFile, DamageGivesThePlayersTwoMessages) {
  const Bytes good = WritePrevMenuFile(OneEmptyItem(103));
  // Copies the good file and overwrites bytes from offset at; the caller keeps at plus the length
  // within the file, as std::copy checks no bounds.
  const auto patched = [&](size_t at, std::string_view bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  // Only version text outside the read range gets the version message; a wrong magic, a truncated
  // or empty file and a count the data cannot hold all get the format message.
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"wrong magic", patched(0, "KovaPrevMenX"), kPrevMenuFormatMessage},
      {"version 099", patched(12, "099"), kPrevMenuVersionMessage},
      {"version 104", patched(12, "104"), kPrevMenuVersionMessage},
      {"truncated", Bytes(good.begin(), good.end() - 1), kPrevMenuFormatMessage},
      {"impossible count", patched(23, std::string("\x02\x00\x00\x00", 4)), kPrevMenuFormatMessage},
      {"negative count", patched(23, std::string("\xFF\xFF\xFF\xFF", 4)), kPrevMenuFormatMessage},
      {"empty", Bytes{}, kPrevMenuFormatMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadPrevMenuFile(c.file, "m.kpm");
      ADD_FAILURE() << "read";
    } catch (const PrevMenuError& e) {
      // what() holds only the fixed message for players, while Detail() must name the file passed
      // to the reader.
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_NE(e.Detail().find("m.kpm"), std::string::npos) << e.Detail();
    }
  }
}

TEST(MenuSource, EveryVersionComesBackByteForByte) {
  for (int version = 100; version <= 103; ++version) {
    SCOPED_TRACE(version);
    const Bytes file = WritePrevMenuFile(Full(version));
    const PrevMenuFile read = ReadPrevMenuFile(file, "m.kpm");
    EXPECT_EQ(read, Full(version));
    const std::string text = DecompileMenu(read);
    EXPECT_EQ(WritePrevMenuFile(CompileMenuSource(text, "m.kms")), file) << text;
  }
}

TEST(MenuSource, MistakesNameTheirLine) {
  const struct {
    const char* text;
    int line;
    const char* what;
  } cases[] = {
      {"item \"a\"\n", 1, "starts with"},
      {"menu version=103 size=1,2\n  x=1\n", 2, "before the first item"},
      {"menu version=101 size=1,2\nitem \"a\"\n  disabled_hover_source=\"x\"\n", 3,
       "not stored by version 101"},
      {"menu version=103 size=1,2\nitem \"a\"\n  capture_mask=300\n", 3, "0..255"},
      {"menu version=103 size=1,2\nitem \"a\"\n  colour=1\n", 3, "unknown item key"},
      {"menu version=99 size=1,2\n", 1, "100 to 103"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      CompileMenuSource(c.text, "m.kms");
      ADD_FAILURE() << "compiled";
    } catch (const SourceError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_NE(e.What().find(c.what), std::string::npos) << e.What();
    }
  }
}

}  // namespace
}  // namespace kova::authoring
