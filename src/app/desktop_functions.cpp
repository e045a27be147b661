#include "app/desktop_functions.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/player_io.h"
#include "common/cp932.h"
#include "common/error.h"
#include "expr/sysfunc.h"
#include "gfx/dibx.h"
#include "gfx/surface.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "platform/desktop_launcher.h"
#include "vfs/archive.h"
#include "vfs/file_manager.h"
#include "vfs/file_stream.h"
#include "vfs/install_set.h"

namespace kova {
namespace {

constexpr size_t kMaxUrlBytes = 2048;
constexpr int32_t kMaxSavedSide = 16384;
// The saved picture stays below 64 MiB at 3 bytes a pixel.
constexpr int64_t kMaxSavedPixels = int64_t{64} * 1024 * 1024 / 3;
constexpr std::string_view kMemoryPrefix = "mem:";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && cp932::EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// The screen picture as a 24-bit frame of the given size (0: the screen's own).
TDIBSurface Capture(const TCustomDIBX& screen, int32_t width, int32_t height) {
  TDIBSurface pic = ScreenSurface(screen);
  if ((width != 0 && width != pic.Width()) || (height != 0 && height != pic.Height()))
    pic.Resize(width != 0 ? width : pic.Width(), height != 0 ? height : pic.Height(), -1, true);
  return pic;
}

// A memory entry of the file manager: the one of that name cleared and reused, or a new one in
// the first collection.
void StoreInMemory(TVrFileManager& files, const std::string& name, const Bytes& data) {
  TVrFile* entry = files.FindEntry(name);
  if (!entry || !entry->data) {
    if (files.CollectionCount() == 0) files.AddArchive("");
    entry = &files.Collection(0).AddMemoryEntry(name);
  }
  entry->data->Data() = data;
  entry->size = static_cast<int64_t>(data.size());
  entry->stored = 1;
}

// Mode 2: the name joins the created-files list of install.dat when that file exists.
void NoteCreatedFile(const std::filesystem::path& base, const std::string& name) {
  const std::filesystem::path path = base / "install.dat";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  try {
    TKovaInstallSet set;
    if (!set.LoadFromFile(path)) return;
    if (set.IndexOfCreatedFile(name) >= 0) return;
    set.AddCreatedFile(name);
    set.SaveToFile(path);
  } catch (const std::exception&) {
    // The bookkeeping is a courtesy to the uninstaller; the picture is saved either way.
  }
}

bool SaveScreen(const DesktopContext& cx, FuncCall& c) {
  TVrFileManager& files = *cx.files;
  const std::string name = c.Arg(0).AsStr();
  const int32_t width = c.Has(1) ? c.Arg(1).AsInt() : 0;
  const int32_t height = c.Has(2) ? c.Arg(2).AsInt() : 0;
  const bool back = c.Has(3) && c.Arg(3).AsBool();
  const int32_t mode = c.Has(4) ? c.Arg(4).AsInt() : 0;
  std::error_code ec;
  const std::filesystem::path& base = files.BaseFolder();
  if (base.empty() || !std::filesystem::is_directory(base, ec)) return false;
  const bool memory = name.starts_with(kMemoryPrefix);
  // Hardened: only relative ".vel" names inside the base folder, and sizes of 1..16,384, because
  // a title must not write anywhere else on the disk nor ask for a picture of any size.
  if (!IsSaveScreenName(memory ? name.substr(kMemoryPrefix.size()) : name)) return false;
  if (width < 0 || height < 0 || width > kMaxSavedSide || height > kMaxSavedSide) return false;
  const TCustomDIBX& screen = cx.screenPicture(back);
  const int64_t area = int64_t{width ? width : screen.Width()} * (height ? height : screen.Height());
  if (area > kMaxSavedPixels) return false;
  std::optional<std::filesystem::path> path;
  if (!memory) {
    path = files.BaseTarget(name);
    if (!path) return false;
  }
  TVellFrameList list(cx.identCode ? cx.identCode() : 0);
  list.protect = list.ProtectionCode() != 0;
  TVellFrame& frame = list.AddFrame();
  frame.picture = Capture(screen, width, height);
  const Bytes data = list.SaveToBytes(0, 70);
  if (memory) {
    StoreInMemory(files, name, data);
  } else {
    try {
      WriteFileAtomic(*path, data);
    } catch (const std::exception&) {
      return false;  // a folder that cannot be written: no picture, as for a bad name
    }
    files.BaseFolderChanged();
    if (mode == 1) {
      auto& doomed = files.Locks().DeleteList();
      if (std::find(doomed.begin(), doomed.end(), *path) == doomed.end()) doomed.push_back(*path);
    } else if (mode == 2) {
      NoteCreatedFile(base, name);
    }
  }
  if (cx.pictures) cx.pictures->Purge(name);
  files.Cache().RemoveByName(name);
  return true;
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
  if (url.size() > kMaxUrlBytes) return false;
  for (const char ch : url)
    if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) return false;
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
         StartsWithNoCase(url, "ftp://");
}

bool IsSaveScreenName(const std::string& name) {
  if (name.size() < 5 || !cp932::EqualNoCase(std::string_view(name).substr(name.size() - 4), ".vel"))
    return false;
  if (name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':')) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); i += i < name.size() ? cp932::CharLen(name, i) : 1) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
    const std::string_view part = std::string_view(name).substr(start, i - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = i + 1;
  }
  return true;
}

void RegisterDesktopFunctions(TSysFuncMan& funcs, DesktopContext context) {
  auto cx = std::make_shared<DesktopContext>(std::move(context));
  funcs.Register(FindFunction("GetDisplayMode"), [cx](FuncCall& c) {
    const int32_t i = c.Arg(0).AsInt();
    const std::vector<DisplayMode>& modes = cx->displayModes();
    if (i < 0 || static_cast<size_t>(i) >= modes.size()) return c.D().SetBool(false);
    const DisplayMode& m = modes[static_cast<size_t>(i)];
    c.Var(1).SetInt(m.width);
    c.Var(2).SetInt(m.height);
    c.Var(3).SetInt(m.bits);
    c.Var(4).SetInt(m.refresh);
    c.D().SetBool(true);
  });
  funcs.Register(FindFunction("SaveScreen"), [cx](FuncCall& c) {
    c.D().SetBool(cx->files && cx->screenPicture && SaveScreen(*cx, c));
  });
  funcs.Register(FindFunction("OpenUrl"), [cx](FuncCall& c) {
    const std::string url = c.Arg(0).AsStr();
    // Hardened: only web and FTP links, without control characters and within 2 KiB, because
    // anything else handed to the desktop could start a program of the title's choosing.
    if (!IsOpenableUrl(url)) return;
    const std::string utf8 = cp932::ToUtf8(url);
    if (cx->log) cx->log("openurl " + utf8);
    if (cx->launcher) cx->launcher->Open(utf8);
  });
  // Decision: the desktop's wallpaper is the user's; the request is logged and refused.
  funcs.Register(FindFunction("SetWallPaper"), [cx](FuncCall& c) {
    if (cx->log)
      cx->log("wallpaper " + cp932::ToUtf8(c.Arg(0).AsStr()) + " " +
              std::to_string(c.Has(1) ? c.Arg(1).AsInt() : 0));
    c.D().SetBool(false);
  });
}

}  // namespace kova
