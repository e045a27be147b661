// Font faces for the glyph rasteriser: the Windows face names titles ask for are resolved to
// installed faces through an alias table and fontconfig, and opened once per file and index.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct _FcConfig;

namespace kova {

// The installed face a requested name resolves to.
struct FaceFile {
  std::string path;
  int32_t index = 0;
  std::string family;  // the family fontconfig reports (UTF-8)
  bool operator==(const FaceFile&) const = default;
};

// The installed family a Windows face name (CP932 bytes, full-width or ASCII spelling) stands
// for, or empty when the name is not in the alias table.
std::string_view AliasFamily(std::string_view name);

// The face names a title may choose from (@Fonts, @FixedFonts), CP932, sorted, without
// duplicates: the Windows names of the alias table, then with `installed` the families of the
// installed faces that cover Japanese (as fontconfig names them, when they have a CP932
// spelling). Vertical names ("@...") are left out; `fixedPitch` keeps the fixed-pitch ones.
std::vector<std::string> FaceNames(bool fixedPitch, bool installed);

// The family used when a requested face does not exist ("ＭＳ ゴシック").
inline constexpr std::string_view kFallbackFamily = "IPAGothic";

// Owns one FreeType library and the faces opened through it; not shared between threads.
class FontFaces {
 public:
  FontFaces();
  ~FontFaces();
  FontFaces(const FontFaces&) = delete;
  FontFaces& operator=(const FontFaces&) = delete;

  // Where a requested name (CP932) resolves: an alias, else fontconfig's match when it is the
  // requested family, else the fallback family. Throws Error("Error:GetOutlineTextMetrics")
  // when not even the fallback exists.
  FaceFile Resolve(const std::string& name);
  // The opened face for a name, cached by file and index. Throws as Resolve, and when the file
  // does not open as a face.
  FT_FaceRec_* Face(const std::string& name);
  FT_LibraryRec_* Library() const { return library_; }

 private:
  FaceFile Match(const std::string& family);

  FT_LibraryRec_* library_ = nullptr;
  _FcConfig* config_ = nullptr;
  std::map<std::string, FaceFile> resolved_;  // by requested name
  std::map<std::pair<std::string, int32_t>, FT_FaceRec_*> faces_;
};

}  // namespace kova
