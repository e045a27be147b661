/*
 * Turns face names from titles into FreeType faces. Resolve maps a name through the alias table or
 * converts it from CP932, then asks fontconfig for a file whose family really matches. It falls
 * back to the default family and caches the result by the requested name. Face opens that file
 * once per path and index and keeps the FT_Face until destruction. FaceNames lists the aliases
 * and, optionally, installed Japanese families in CP932 for a title's choice of faces.
 */
#include "text/font_faces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <optional>

#include "common/cp932.h"
#include "common/error.h"

namespace kova {

namespace {

// Pairs a name as a title writes it with the fontconfig family drawn in its place.
struct Alias {
  std::string_view name;  // CP932
  std::string_view family;
};

// Windows faces titles name, and the installed faces drawn in their place. The first four
// (the non-proportional ones) are fixed-pitch.
constexpr size_t kFixedAliases = 4;
constexpr std::array<Alias, 8> kAliases = {{
    {"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", "IPAGothic"},  // ＭＳ ゴシック
    {"MS Gothic", "IPAGothic"},
    {"\x82\x6c\x82\x72 \x96\xbe\x92\xa9", "IPAMincho"},  // ＭＳ 明朝
    {"MS Mincho", "IPAMincho"},
    {"\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAPGothic"},  // ＭＳ Ｐゴシック
    {"MS PGothic", "IPAPGothic"},
    {"\x82\x6c\x82\x72 \x82\x6f\x96\xbe\x92\xa9", "IPAPMincho"},  // ＭＳ Ｐ明朝
    {"MS PMincho", "IPAPMincho"},
}};

// Every failure to find or open a face throws this same message.
const char kMetricsError[] = "Error:GetOutlineTextMetrics";

std::string StringOf(FcPattern* p, const char* object, int n) {
  FcChar8* s = nullptr;
  // A missing value or a failed lookup gives an empty string, which callers treat as the end of
  // the list.
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

// True when any family name of the match equals the requested one (ASCII case folded).
bool HasFamily(FcPattern* p, const std::string& family) {
  // Family values are walked by index until StringOf returns empty.
  for (int n = 0;; ++n) {
    const std::string f = StringOf(p, FC_FAMILY, n);
    if (f.empty()) return false;
    if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(f.c_str()),
                           reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
      return true;
  }
}

}  // namespace

std::vector<std::string> FaceNames(bool fixedPitch, bool installed) {
  std::vector<std::string> names;
  // Fixed pitch takes only the first four entries; otherwise all eight are listed.
  for (size_t i = 0; i < (fixedPitch ? kFixedAliases : kAliases.size()); ++i)
    names.emplace_back(kAliases[i].name);
  if (installed) {
    // Decision: the installed families that cover Japanese are listed by their own names, so a
    // title that offers the player a choice of faces shows what the machine really has.
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* lang = FcLangSetCreate();
    FcLangSetAdd(lang, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, lang);
    // Fixed pitch restricts the listing to monospaced faces.
    if (fixedPitch) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i)
        for (int n = 0;; ++n) {
          const std::string family = StringOf(set->fonts[i], FC_FAMILY, n);
          if (family.empty()) break;
          std::optional<std::string> sjis = cp932::FromUtf8(family);
          // Families that do not convert to CP932, that convert to an empty name, or that start
          // with '@' are left out.
          if (sjis && !sjis->empty() && (*sjis)[0] != '@') names.push_back(std::move(*sjis));
        }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcLangSetDestroy(lang);
    FcPatternDestroy(pattern);
  }
  std::sort(names.begin(), names.end());
  // Sorting and then removing adjacent equal names drops duplicates, such as a family that several
  // font files report.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string_view AliasFamily(std::string_view name) {
  for (const Alias& a : kAliases)
    if (cp932::EqualNoCase(a.name, name)) return a.family;
  return {};
}

FontFaces::FontFaces() {
  if (FT_Init_FreeType(&library_) != 0) throw Error("FreeType could not be started");
  // A failed fontconfig load leaves config_ null; Match then finds nothing, so Resolve throws.
  config_ = FcInitLoadConfigAndFonts();
}

FontFaces::~FontFaces() {
  // Faces are released before the library that created them.
  for (auto& [key, face] : faces_)
    FT_Done_Face(face);
  if (config_) FcConfigDestroy(config_);
  FT_Done_FreeType(library_);
}

FaceFile FontFaces::Match(const std::string& family) {
  FaceFile found;
  if (!config_) return found;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // fontconfig returns its closest font even when the family is absent. HasFamily below rejects
  // such substitutes and leaves found empty.
  FcPattern* match = FcFontMatch(config_, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return found;
  if (HasFamily(match, family)) {
    found.path = StringOf(match, FC_FILE, 0);
    int index = 0;
    // The face index keeps the FaceFile default unless fontconfig reports one.
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
    found.family = family;
  }
  FcPatternDestroy(match);
  return found;
}

FaceFile FontFaces::Resolve(const std::string& name) {
  // Results, including fallbacks, are cached by the requested name, so later calls skip
  // fontconfig.
  if (auto it = resolved_.find(name); it != resolved_.end()) return it->second;
  const std::string_view alias = AliasFamily(name);
  FaceFile file;
  // An alias is looked up by its family, and any other non-empty name is converted from CP932 to
  // UTF-8. An empty name goes straight to the fallback.
  if (!alias.empty()) {
    file = Match(std::string(alias));
  } else if (!name.empty()) {
    file = Match(cp932::ToUtf8(name));
  }
  // A face that is not installed is drawn with the default one.
  if (file.path.empty()) file = Match(std::string(kFallbackFamily));
  // If the fallback family is not installed either, the metrics error is thrown and nothing is
  // cached.
  if (file.path.empty()) throw Error(kMetricsError);
  resolved_.emplace(name, file);
  return file;
}

FT_FaceRec_* FontFaces::Face(const std::string& name) {
  const FaceFile file = Resolve(name);
  // Faces are cached by file path and index, so names that resolve to the same file share one
  // FT_Face.
  const auto key = std::make_pair(file.path, file.index);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) throw Error(kMetricsError);
  // Faces that are not scalable are closed and rejected.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    throw Error(kMetricsError);
  }
  faces_.emplace(key, face);
  return face;
}

}  // namespace kova
