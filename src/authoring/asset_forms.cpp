/*
 * Turns an author's pictures and text sources into the binary forms a title archive holds, and
 * registers these converters by source extension. The line formats (animation lists and region
 * maps) go through ForEachLine, which skips blank and # lines but keeps their count for
 * SourceError. PNG files and animations become frame lists written by SaveVel. MapToText writes
 * regions back in the same text form, quoting names so that parsing them again gives the same
 * bytes.
 */
#include "authoring/asset_forms.h"

#include <algorithm>
#include <cstdio>

#include "authoring/film_source.h"
#include "authoring/menu_source.h"
#include "authoring/source_syntax.h"
#include "authoring/title_build.h"
#include "common/cp932.h"
#include "common/error.h"
#include "gfx/codecs.h"
#include "gfx/vel.h"
#include "scene/map_regions.h"
#include "vfs/file_stream.h"

namespace kova::authoring {
namespace {

namespace fs = std::filesystem;

// Calls `line` with a scanner for each line that is not blank or a comment.
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
  // Skipped lines are counted too, so an error names the line as it stands in the file.
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // A CR before the LF is dropped so files with CR LF line ends parse the same.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    LineScanner s(l);
    // A line whose first character as the scanner sees it is # is a comment.
    if (s.AtEnd() || s.Peek() == '#') continue;
    line(s, number);
  }
}

int32_t Number(LineScanner& s, const std::string& shown, int line, std::string_view what) {
  const std::string word = s.Bare();
  // The word must fit in 32 bits; "12x" or an empty word throws with `what` naming the value.
  const auto v = ParseInteger(word, INT32_MIN, INT32_MAX);
  if (!v)
    throw SourceError(shown, line, std::string(what) + " must be an integer, not '" + word + "'");
  return static_cast<int32_t>(*v);
}

Bytes SaveVel(TVellFrameList& list) {
  // Layers are cleared from every frame, so only pictures and delays are written.
  for (int i = 0; i < list.Count(); ++i)
    list.Frame(i).layers.clear();
  return list.SaveToBytes(0, 70);
}

// A name as a quoted string of the text form: characters that convert back to the same bytes
// are written as UTF-8, any other byte as \xNN, so every name reads back unchanged.
std::string Quoted(const std::string& cp932Name) {
  std::string out = "\"";
  for (size_t i = 0; i < cp932Name.size();) {
    // Clamped so a lead byte at the very end is taken alone rather than reading past the name.
    const size_t n = std::min(cp932::CharLen(cp932Name, i), cp932Name.size() - i);
    const std::string ch = cp932Name.substr(i, n);
    const std::string utf8 = cp932::ToUtf8(ch);
    const auto back = cp932::FromUtf8(utf8);
    const auto c = static_cast<unsigned char>(ch[0]);
    if (ch == "\"" || ch == "\\") {
      out += "\\" + ch;
    } else if (back == ch && (n > 1 || (c >= 0x20 && c < 0x7F))) {
      out += utf8;
    } else {
      for (char b : ch) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(b));
        out += hex;
      }
    }
    i += n;
  }
  return out + "\"";
}

}  // namespace

Bytes PngToVel(const Bytes& png, const std::string& shown) {
  TVellFrameList list;
  // A single frame holding the picture, with no delay set here.
  list.AddFrame().picture = ReadPng(png, shown);
  return SaveVel(list);
}

Bytes AnimationToVel(std::string_view text, const fs::path& folder, const std::string& shown) {
  TVellFrameList list;
  // Each line is FILE DELAY; a quoted name is CP932 and turned into UTF-8 for the path, a bare one
  // is used as it stands, and both are relative to the animation's folder.
  ForEachLine(text, [&](LineScanner& s, int line) {
    const std::string file = s.Peek() == '"' ? cp932::ToUtf8(s.QuotedCp932()) : s.Bare();
    const int32_t delay = Number(s, shown, line, "the display time");
    if (delay < 1) throw SourceError(shown, line, "the display time must be at least 1 ms");
    if (!s.AtEnd()) throw SourceError(shown, line, "FILE.png DELAY expected");
    const fs::path path = folder / fs::path(file);
    // The extension is compared lowercased, so "Frame.PNG" passes.
    if (cp932::Lower(path.extension().string()) != ".png")
      throw SourceError(shown, line, "frames are PNG pictures: " + file);
    Bytes data;
    try {
      data = ReadWholeFile(path);
    } catch (const Error& e) {
      // A read failure is reported at the line naming the file.
      throw SourceError(shown, line, e.what());
    }
    TVellFrame& f = list.AddFrame();
    f.picture = ReadPng(data, file);
    f.delay = delay;
  });
  if (list.Count() == 0) throw SourceError(shown, 1, "an animation needs at least one frame");
  return SaveVel(list);
}

Bytes MapTextToMap(std::string_view text, const std::string& shown) {
  std::vector<MapRegion> regions;
  ForEachLine(text, [&](LineScanner& s, int line) {
    MapRegion r;
    if (s.Peek() == '"') {
      // A quoted name is kept as CP932 bytes; a bare name is UTF-8 and must convert.
      r.name = s.QuotedCp932();
    } else {
      auto conv = cp932::FromUtf8(s.Bare());
      if (!conv) throw SourceError(shown, line, "the name cannot be written in CP932");
      r.name = *conv;
    }
    const std::string kind = s.Bare();
    if (kind == "rect" || kind == "ellipse") {
      r.kind = kind == "rect" ? MapRegion::kRectangle : MapRegion::kEllipse;
      r.left = Number(s, shown, line, "left");
      r.top = Number(s, shown, line, "top");
      r.right = Number(s, shown, line, "right");
      r.bottom = Number(s, shown, line, "bottom");
    } else if (kind == "poly") {
      r.kind = MapRegion::kPolygon;
      // Points come in x y pairs: "door poly 0 0 10 0 10 10" gives three points, and an odd count
      // of numbers throws.
      while (!s.AtEnd()) {
        const int32_t x = Number(s, shown, line, "x");
        if (s.AtEnd()) throw SourceError(shown, line, "a point needs x and y");
        r.points.push_back({x, Number(s, shown, line, "y")});
      }
      if (r.points.size() < 3) throw SourceError(shown, line, "a polygon needs 3 points at least");
    } else {
      throw SourceError(shown, line, "rect, ellipse or poly expected, not '" + kind + "'");
    }
    if (!s.AtEnd()) throw SourceError(shown, line, "unexpected '" + std::string(s.Rest()) + "'");
    regions.push_back(std::move(r));
  });
  return WriteMapFile(regions);
}

std::string MapToText(const Bytes& map, const std::string& shown) {
  std::string out;
  for (const MapRegion& r : ReadMapFile(map, shown)) {
    // Writes left, top, right, bottom in the order MapTextToMap reads them, so the output parses
    // back to the same regions.
    out += Quoted(r.name);
    if (r.kind == MapRegion::kPolygon) {
      out += " poly";
      for (const Point& p : r.points)
        out += " " + std::to_string(p.x) + " " + std::to_string(p.y);
    } else {
      out += r.kind == MapRegion::kRectangle ? " rect " : " ellipse ";
      out += std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
             " " + std::to_string(r.bottom);
    }
    out += "\n";
  }
  return out;
}

void RegisterAuthorForms(AssetConverters& converters) {
  // Replaces the text after the last dot: "bg/title.png" becomes "bg/title.vel", and a name
  // without a dot keeps all of it, so "title" becomes "title.vel".
  auto renamed = [](const std::string& name, std::string_view ext) {
    return name.substr(0, name.rfind('.')) + std::string(ext);
  };
  converters.Register(".png", [renamed](const AssetInput& in) {
    return ConvertedAsset{renamed(in.archiveName, ".vel"), PngToVel(in.data, in.shown)};
  });
  converters.Register(".kani", [renamed](const AssetInput& in) {
    return ConvertedAsset{renamed(in.archiveName, ".vel"),
                          AnimationToVel(AsText(in.data), in.file.parent_path(), in.shown)};
  });
  converters.Register(".kmap", [renamed](const AssetInput& in) {
    return ConvertedAsset{renamed(in.archiveName, ".map"), MapTextToMap(AsText(in.data), in.shown)};
  });
  converters.Register(".kms", [renamed](const AssetInput& in) {
    return ConvertedAsset{renamed(in.archiveName, ".kpm"),
                          WritePrevMenuFile(CompileMenuSource(AsText(in.data), in.shown))};
  });
  // The film's kind, given in its source, picks the extension.
  converters.Register(".kfs", [renamed](const AssetInput& in) {
    const FilmFile film = ParseFilmSource(AsText(in.data), in.shown);
    return ConvertedAsset{renamed(in.archiveName, FilmExtension(film.kind)), WriteFilmFile(film)};
  });
}

}  // namespace kova::authoring
