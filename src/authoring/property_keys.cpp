/*
 * Maps property codes to source keys both ways: the constructor fills both tables from the
 * catalogue, Register sets a code's written name and adds a name lookup, Find tries the
 * "p<digits>" spelling before any name, and KeyOf falls back to "p<code>" when a code has no
 * written name.
 */
#include "authoring/property_keys.h"

#include "scene/props.h"
#include "script/command_schema.h"

namespace kova::authoring {

PropertyKeys::PropertyKeys() : byCode_(kPropertyCount) {
  for (int code = 0; code < kPropertyCount; ++code) {
    std::string name = PropInfoOf(code).name;
    if (name.rfind("PR_", 0) == 0) name.erase(0, 3);
    // Lowers ASCII letters only, so PR_LEFT becomes "left" and any byte outside A-Z stays as it
    // is.
    for (char& c : name)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    Register(std::move(name), code);
  }
}

void PropertyKeys::Register(std::string name, int code) {
  if (code < 0 || code >= kPropertyCount) return;
  byCode_[static_cast<size_t>(code)] = name;
  byName_[std::move(name)] = code;
}

std::optional<int> PropertyKeys::Find(std::string_view key) const {
  if (key.size() >= 2 && key.size() <= 4 && key[0] == 'p') {
    int v = 0;
    bool digits = true;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') digits = false;
      // A key holds at most four characters, so v stays at most 999; a non-digit still adds to v,
      // but `digits` then rejects the key.
      v = v * 10 + (c - '0');
    }
    // "p07" would be a second spelling of p7: one spelling per property keeps sources canonical.
    if (digits && !(key.size() > 2 && key[1] == '0') && v < kPropertyCount) return v;
  }
  auto it = byName_.find(key);
  if (it != byName_.end()) return it->second;
  return std::nullopt;
}

std::string PropertyKeys::KeyOf(int code) const {
  if (code >= 0 && code < kPropertyCount && !byCode_[static_cast<size_t>(code)].empty())
    return byCode_[static_cast<size_t>(code)];
  return "p" + std::to_string(code);
}

}  // namespace kova::authoring
