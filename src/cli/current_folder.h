// Title files from the current folder, for tools that draw what a title would (pictures of IMG
// tags, key frames of films).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/title_files.h"
#include "vfs/disk_folder.h"
#include "vfs/file_stream.h"

namespace kova::cli {

class CurrentFolder : public TitleFiles {
 public:
  bool FileExists(const std::string& name) override { return folder_.Exists(name); }
  std::optional<Bytes> ReadFile(const std::string& name) override {
    const auto path = folder_.Resolve(name);
    if (!path) return std::nullopt;
    return ReadWholeFile(path->string());
  }

 private:
  DiskFolder folder_{std::filesystem::current_path()};
};

}  // namespace kova::cli
