#include "authoring/menu_source.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "authoring/source_syntax.h"
#include "common/cp932.h"
#include "common/json.h"

namespace kova::authoring {
namespace {

// One field of an item record, in file order, with the versions that store it.
struct Field {
  // Each field sets str for strings, num for i32 values or byte for u8 values, and leaves the
  // other pointers null.
  const char* key;
  bool text;  // a string; otherwise an integer
  std::function<bool(int)> stored;
  std::string PrevMenuItemRecord::*str = nullptr;
  int32_t PrevMenuItemRecord::*num = nullptr;
  uint8_t PrevMenuItemRecord::*byte = nullptr;
};

bool Always(int) {
  return true;
}

// Built once on first use; its order is the order the writer emits.
const std::vector<Field>& Fields() {
  using R = PrevMenuItemRecord;
  static const std::vector<Field> fields = {
      {"x", false, Always, nullptr, &R::x},
      {"y", false, Always, nullptr, &R::y},
      {"normal_source", true, Always, &R::normalSource},
      {"capture_mask", false, Always, nullptr, nullptr, &R::captureMask},
      {"name", true, Always, &R::name},
      {"hover_source", true, Always, &R::hoverSource},
      {"leave_source", true, Always, &R::leaveSource},
      {"click_source", true, Always, &R::clickSource},
      {"disabled_source", true, StoresDisabledSource, &R::disabledSource},
      {"disabled_hover_source", true, StoresDisabledHoverLeave, &R::disabledHoverSource},
      {"disabled_leave_source", true, StoresDisabledHoverLeave, &R::disabledLeaveSource},
      {"hover_overlay", true, Always, &R::hoverOverlay},
      {"leave_overlay", true, Always, &R::leaveOverlay},
      {"click_overlay", true, Always, &R::clickOverlay},
      {"disabled_hover_overlay", true, StoresDisabledOverlays, &R::disabledHoverOverlay},
      {"disabled_leave_overlay", true, StoresDisabledOverlays, &R::disabledLeaveOverlay},
      {"overlay_x", false, Always, nullptr, &R::overlayX},
      {"overlay_y", false, Always, nullptr, &R::overlayY},
      {"cursor", true, Always, &R::cursor},
  };
  return fields;
}

int64_t NumberOf(const Field& f, const PrevMenuItemRecord& it) {
  // Byte fields are widened, so both number kinds print the same way.
  return f.num ? it.*f.num : it.*f.byte;
}

}  // namespace

// Writes the magic, the version as three ASCII digits, then width, height and item count. Each
// item then gets its stored fields in table order: strings as an i32 length followed by the raw
// bytes, byte fields as U8 and the rest as I32. E.g. version 103 writes "103", while 99 or 1000
// throws.
Bytes WritePrevMenuFile(const PrevMenuFile& menu) {
  ByteWriter w;
  w.Raw(kPrevMenuMagic);
  const std::string version = std::to_string(menu.version);
  if (version.size() != 3) throw Error("menu version " + version + " is not three digits");
  w.Raw(version);
  w.I32(menu.width);
  w.I32(menu.height);
  w.I32(static_cast<int32_t>(menu.items.size()));
  for (const PrevMenuItemRecord& it : menu.items)
    for (const Field& f : Fields()) {
      if (!f.stored(menu.version)) continue;
      if (f.text) {
        w.I32(static_cast<int32_t>((it.*f.str).size()));
        w.Raw(it.*f.str);
      } else if (f.byte) {
        w.U8(it.*f.byte);
      } else {
        w.I32(it.*f.num);
      }
    }
  return w.Take();
}

std::string DecompileMenu(const PrevMenuFile& menu) {
  std::string out = "menu version=" + std::to_string(menu.version) +
                    " size=" + std::to_string(menu.width) + "," + std::to_string(menu.height) +
                    "\n";
  for (const PrevMenuItemRecord& it : menu.items) {
    out += "item \"" + QuoteCp932(it.name) + "\"\n";
    for (const Field& f : Fields()) {
      // The name is written on the item line itself, so the field loop skips it.
      if (!f.stored(menu.version) || std::string_view(f.key) == "name") continue;
      if (f.text) {
        // Empty strings and zero numbers are left out, and compiling starts each item from a
        // default record.
        if (!(it.*f.str).empty())
          out += std::string("  ") + f.key + "=\"" + QuoteCp932(it.*f.str) + "\"\n";
      } else if (NumberOf(f, it) != 0) {
        out += std::string("  ") + f.key + "=" + std::to_string(NumberOf(f, it)) + "\n";
      }
    }
  }
  return out;
}

PrevMenuFile CompileMenuSource(std::string_view text, const std::string& shown) {
  PrevMenuFile menu;
  bool header = false;
  int lineNo = 0;
  size_t pos = 0;
  // Using <= reads a last line with no newline and, after a final newline, one extra empty line
  // that is then skipped; empty text gives one empty line.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineScanner s(line);
    if (s.AtEnd() || s.Peek() == '#') continue;
    const auto fail = [&](const std::string& what) -> void {
      throw SourceError(shown, lineNo, what);
    };
    try {
      const std::string word = s.Word();
      // The first line that is not a comment must be the header. Its keys may come in any order, a
      // repeated key overwrites, and a missing version keeps PrevMenuFile's default.
      if (!header) {
        if (word != "menu") fail("the file starts with 'menu version=N size=W,H'");
        header = true;
        while (!s.AtEnd()) {
          const std::string key = s.Word();
          if (!s.Take("=")) fail("'" + key + "' needs =");
          if (key == "version") {
            const auto v = ParseInteger(s.Bare(), kPrevMenuOldest, kPrevMenuNewest);
            if (!v) fail("version must be 100 to 103");
            menu.version = static_cast<int>(*v);
          } else if (key == "size") {
            const std::string size = s.Bare();
            const size_t comma = size.find(',');
            const auto w = ParseInteger(size.substr(0, comma), INT32_MIN, INT32_MAX);
            const auto h = comma == std::string::npos
                               ? std::nullopt
                               : ParseInteger(size.substr(comma + 1), INT32_MIN, INT32_MAX);
            if (!w || !h) fail("size needs W,H");
            menu.width = static_cast<int32_t>(*w);
            menu.height = static_cast<int32_t>(*h);
          } else {
            fail("unknown menu key '" + key + "'");
          }
        }
        continue;
      }
      if (word == "item") {
        PrevMenuItemRecord it;
        if (s.Peek() != '"') fail("item needs a quoted name");
        it.name = s.QuotedCp932();
        if (!s.AtEnd()) fail("unexpected text after the item's name");
        menu.items.push_back(std::move(it));
        continue;
      }
      // Key lines need not be indented; any line after the header that is not an item line belongs
      // to the last item.
      if (menu.items.empty()) fail("'" + word + "' before the first item");
      const auto field = std::find_if(Fields().begin(), Fields().end(),
                                      [&](const Field& f) { return word == f.key; });
      if (field == Fields().end() || word == "name") fail("unknown item key '" + word + "'");
      // Gated by the version already read from the header, which always comes first.
      if (!field->stored(menu.version))
        fail("'" + word + "' is not stored by version " + std::to_string(menu.version));
      if (!s.Take("=")) fail("'" + word + "' needs =");
      PrevMenuItemRecord& it = menu.items.back();
      if (field->text) {
        if (s.Peek() != '"') fail("'" + word + "' needs a quoted string");
        it.*field->str = s.QuotedCp932();
      } else {
        const bool byte = field->byte != nullptr;
        // Byte fields accept 0 to 255; other numbers accept the full i32 range.
        const auto v = ParseInteger(s.Bare(), byte ? 0 : INT32_MIN, byte ? 255 : INT32_MAX);
        if (!v) fail("'" + word + "' needs a number" + (byte ? " 0..255" : ""));
        if (byte)
          it.*field->byte = static_cast<uint8_t>(*v);
        else
          it.*field->num = static_cast<int32_t>(*v);
      }
      if (!s.AtEnd()) fail("unexpected text after '" + word + "'");
    } catch (const SourceError&) {
      throw;
    } catch (const Error& e) {
      throw SourceError(shown, lineNo, e.what());
    }
  }
  if (!header) throw SourceError(shown, 1, "the file starts with 'menu version=N size=W,H'");
  return menu;
}

// Unlike the text form, every stored field is included, even the name, zero numbers and empty
// strings, with strings converted from CP932 to UTF-8. A menu with no items gives "items": [].
std::string MenuJson(const PrevMenuFile& menu) {
  std::string out = "{\n  \"version\": " + std::to_string(menu.version) +
                    ",\n  \"width\": " + std::to_string(menu.width) +
                    ",\n  \"height\": " + std::to_string(menu.height) + ",\n  \"items\": [";
  for (size_t i = 0; i < menu.items.size(); ++i) {
    const PrevMenuItemRecord& it = menu.items[i];
    out += i ? ",\n    {" : "\n    {";
    bool first = true;
    for (const Field& f : Fields()) {
      if (!f.stored(menu.version)) continue;
      out += first ? "\n      " : ",\n      ";
      first = false;
      AppendJsonString(out, f.key);
      out += ": ";
      if (f.text)
        AppendJsonString(out, cp932::ToUtf8(it.*f.str));
      else
        out += std::to_string(NumberOf(f, it));
    }
    out += "\n    }";
  }
  out += menu.items.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace kova::authoring
