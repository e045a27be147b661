// Source keys of the properties of component commands. "p<code>" always works; the catalogue's
// names ("left", "width", ...) are known from the start, and a caller may add its own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::authoring {

// Owned by whoever compiles or decompiles (one per build or command run), so two builds in one
// process never see each other's names.
class PropertyKeys {
 public:
  // The catalogue's names: PR_LEFT is "left".
  PropertyKeys();
  // `name` in lower case, without the "PR_" prefix; it becomes the code's written name.
  void Register(std::string name, int code);
  // "p12" or a known name; nothing when unknown.
  std::optional<int> Find(std::string_view key) const;
  // The written name of a code, else "p<code>".
  std::string KeyOf(int code) const;

 private:
  std::map<std::string, int, std::less<>> byName_;
  std::vector<std::string> byCode_;
};

}  // namespace kova::authoring
