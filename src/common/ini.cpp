#include "common/ini.h"

#include <charconv>

#include "common/cp932.h"
#include "common/error.h"

namespace kova {

namespace {

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// What one line (without its '\n') is to a reader; the value's place is kept for editing.
struct IniLine {
  enum Kind { kOther, kSection, kEntry };
  Kind kind = kOther;
  std::string_view name;                // the section or the key, trimmed
  std::string_view value;               // trimmed
  size_t valueBegin = 0, valueEnd = 0;  // in the raw line: where the value's text sits
};

IniLine ClassifyLine(std::string_view raw) {
  IniLine out;
  const std::string_view line = Trim(raw);
  if (line.empty() || line[0] == ';') return out;
  if (line[0] == '[') {
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return out;
    out.kind = IniLine::kSection;
    out.name = Trim(line.substr(1, close - 1));
    return out;
  }
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return out;
  out.kind = IniLine::kEntry;
  out.name = Trim(line.substr(0, eq));
  const size_t lineBegin = static_cast<size_t>(line.data() - raw.data());
  const std::string_view rest = line.substr(eq + 1);
  out.value = Trim(rest);
  // `line` ends at its last non-blank byte, so the value runs from its first non-blank to there.
  const size_t lead = out.value.empty() ? rest.size() : rest.find_first_not_of(" \t\r");
  out.valueBegin = lineBegin + eq + 1 + lead;
  out.valueEnd = lineBegin + line.size();
  return out;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint32_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // Hexadecimal spells any 32-bit pattern; decimal must fit a signed 32-bit integer.
  if (base == 10 && magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
  const uint32_t bits = negative ? 0u - magnitude : magnitude;
  return static_cast<int32_t>(bits);
}

TIniFile::TIniFile(std::string_view text) {
  std::string section;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const IniLine line = ClassifyLine(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.kind == IniLine::kSection)
      section = line.name;
    else if (line.kind == IniLine::kEntry)
      entries_.push_back({section, std::string(line.name), std::string(line.value)});
  }
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  for (const Entry& e : entries_)
    if (cp932::EqualNoCase(e.section, section) && cp932::EqualNoCase(e.key, key)) return e.value;
  return std::nullopt;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const auto v = Read(section, key);
  return v ? ParseIniInteger(*v).value_or(def) : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

namespace {

bool HasBlankEnd(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

void CheckIniName(std::string_view what, std::string_view name, std::string_view forbidden) {
  if (name.find_first_of(forbidden) != std::string_view::npos || HasBlankEnd(name))
    throw Error("the settings " + std::string(what) + " '" + std::string(name) +
                "' cannot be written to an INI file");
}

// The line ending the text already uses; CR LF for new text, as titles' own files have it.
std::string_view LineEnding(std::string_view text) {
  const size_t nl = text.find('\n');
  if (nl == std::string_view::npos || (nl > 0 && text[nl - 1] == '\r')) return "\r\n";
  return "\n";
}

}  // namespace

TIniText::TIniText(std::string_view text) : text_(text) {}

void TIniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  // Hardened: names and values that would read back differently (a line break would add a line)
  // are refused, because a setting must never be able to write other settings.
  CheckIniName("section", section, "]\r\n");
  CheckIniName("key", key, "=\r\n");
  CheckIniName("value", value, "\r\n");
  if (key.empty() || key[0] == '[' || key[0] == ';')
    throw Error("the settings key '" + std::string(key) + "' cannot be written to an INI file");
  std::string current;
  // Where a missing key goes: after the last entry of the section's first occurrence.
  bool sectionSeen = section.empty(), inFirst = section.empty();
  size_t insertAt = 0;
  for (size_t begin = 0; begin < text_.size();) {
    const size_t nl = text_.find('\n', begin);
    const size_t end = nl == std::string::npos ? text_.size() : nl;
    const size_t next = nl == std::string::npos ? text_.size() : nl + 1;
    const IniLine line = ClassifyLine(std::string_view(text_).substr(begin, end - begin));
    if (line.kind == IniLine::kSection) {
      current = line.name;
      const bool match = cp932::EqualNoCase(current, section);
      inFirst = match && !sectionSeen;
      if (inFirst) {
        sectionSeen = true;
        insertAt = next;
      }
    } else if (line.kind == IniLine::kEntry) {
      if (cp932::EqualNoCase(current, section) && cp932::EqualNoCase(line.name, key)) {
        if (line.value != value)
          text_.replace(begin + line.valueBegin, line.valueEnd - line.valueBegin, value);
        return;
      }
      if (inFirst) insertAt = next;
    }
    begin = next;
  }
  const std::string eol(LineEnding(text_));
  std::string added;
  if (!sectionSeen) {
    insertAt = text_.size();
    added = "[" + std::string(section) + "]" + eol;
  }
  if (insertAt > 0 && text_[insertAt - 1] != '\n') added.insert(0, eol);
  added += std::string(key) + "=" + std::string(value) + eol;
  text_.insert(insertAt, added);
}

}  // namespace kova
