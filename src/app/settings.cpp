/*
 * Maps the game.ini keys the player knows to their sections and names, converts each GameSettings
 * field to and from text, and loads and saves the file. kNames fixes both the printed order and
 * where each key is written, while kOldNames is consulted only by FindSetting and, for the
 * SoundFont, by the loader. Saving starts from the file's existing text and sets only the keys
 * asked for, so a caller passes just the keys it changed.
 */
#include "app/settings.h"

#include <algorithm>
#include <system_error>

#include "app/title_paths.h"
#include "common/cp932.h"
#include "common/error.h"
#include "common/ini.h"
#include "vfs/disk_folder.h"
#include "vfs/file_stream.h"

namespace kova {

namespace fs = std::filesystem;

namespace {

const SettingName kNames[] = {
    {SettingKey::kDirectSound, "Sound", "DirectSound"},
    {SettingKey::kDelayTime, "Sound", "DelayTime"},
    {SettingKey::kIntegerScaling, "Display", "IntegerScaling"},
    {SettingKey::kSoundFont, "Sound", "SoundFont"},
    {SettingKey::kScale, "Display", "Scale"},
    {SettingKey::kFilter, "Display", "Filter"},
    {SettingKey::kGamepad, "Input", "Gamepad"},
    {SettingKey::kSpeak, "Access", "Speak"},
    {SettingKey::kSpeakRuby, "Access", "SpeakRuby"},
};

// The index of each name is cast to ScaleFilter and back, so these names must stay in the order of
// the enum's values.
const char* const kFilterNames[] = {"auto", "nearest", "linear"};

// Where earlier builds kept a key: still read, and still accepted by name.
const SettingName kOldNames[] = {
    {SettingKey::kSoundFont, "MIDI", "SoundFont"},
};

// The search is not checked against the end, so every SettingKey needs a row in kNames before
// NameOf is called with it.
const SettingName& NameOf(SettingKey key) {
  return *std::find_if(std::begin(kNames), std::end(kNames),
                       [key](const SettingName& n) { return n.key == key; });
}

// Case is ignored, so "Linear" gives the value at index 2; any other word gives nothing.
std::optional<ScaleFilter> ParseFilter(std::string_view text) {
  for (size_t i = 0; i < std::size(kFilterNames); ++i)
    if (cp932::EqualNoCase(text, kFilterNames[i])) return static_cast<ScaleFilter>(i);
  return std::nullopt;
}

}  // namespace

// "AUTO" gives 0 and "3" gives 3; "0" and "17" give nothing, because 0 is reached only through the
// word auto.
std::optional<int32_t> ParseScale(std::string_view text) {
  if (cp932::EqualNoCase(text, "auto")) return 0;
  const auto n = ParseIniInteger(text);
  if (!n || *n < 1 || *n > kMaxScale) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::span<const SettingName> SettingNames() {
  return kNames;
}

// Splits at the first dot and tries kNames before kOldNames, so "midi.soundfont" still finds
// kSoundFont; text without a dot gives nothing.
std::optional<SettingKey> FindSetting(std::string_view dotted) {
  const size_t dot = dotted.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  for (std::span<const SettingName> names : {std::span<const SettingName>(kNames), std::span<const SettingName>(kOldNames)})
    for (const SettingName& n : names)
      if (cp932::EqualNoCase(dotted.substr(0, dot), n.section) &&
          cp932::EqualNoCase(dotted.substr(dot + 1), n.name))
        return n.key;
  return std::nullopt;
}

std::string DottedName(SettingKey key) {
  const SettingName& n = NameOf(key);
  return std::string(n.section) + "." + n.name;
}

int32_t ClampDelayTime(int32_t ms) {
  // Division truncates before the clamp: 250 gives 200, 999 gives 900 then 500, and 50 or -150
  // give 0 or -100, then 100.
  return std::clamp(ms / 100 * 100, 100, 500);
}

std::string SettingText(const GameSettings& s, SettingKey key) {
  switch (key) {
    case SettingKey::kDirectSound:
      return s.useDirectSound ? "1" : "0";
    case SettingKey::kDelayTime:
      return std::to_string(s.delayTime);
    case SettingKey::kIntegerScaling:
      return s.integerScaling ? "1" : "0";
    case SettingKey::kSoundFont:
      return s.soundFont;
    case SettingKey::kScale:
      return s.scale == 0 ? "auto" : std::to_string(s.scale);
    case SettingKey::kFilter:
      return kFilterNames[static_cast<size_t>(s.filter)];
    case SettingKey::kGamepad:
      return s.gamepad ? "1" : "0";
    case SettingKey::kSpeak:
      return s.speak ? "1" : "0";
    case SettingKey::kSpeakRuby:
      return s.speakRuby ? "1" : "0";
  }
  // Reached only for a value outside the listed enumerators, which gets an empty text.
  return {};
}

void SetSettingText(GameSettings& s, SettingKey key, std::string_view text) {
  const auto boolean = [&]() {
    // Only the exact texts "0" and "1" are accepted; "true" or " 1" throw.
    if (text != "0" && text != "1") throw Error(DottedName(key) + " takes 0 or 1");
    return text == "1";
  };
  switch (key) {
    case SettingKey::kDirectSound:
      s.useDirectSound = boolean();
      break;
    case SettingKey::kDelayTime: {
      const auto ms = ParseIniInteger(text);
      if (!ms) throw Error(DottedName(key) + " takes a number of milliseconds (100 to 500)");
      // A number out of range is not an error but is clamped, so 1234 is stored as 500.
      s.delayTime = ClampDelayTime(*ms);
      break;
    }
    case SettingKey::kIntegerScaling:
      s.integerScaling = boolean();
      break;
    case SettingKey::kSoundFont:
      s.soundFont = text;
      break;
    case SettingKey::kScale: {
      const auto scale = ParseScale(text);
      if (!scale)
        throw Error(DottedName(key) + " takes auto or a whole multiple from 1 to " +
                    std::to_string(kMaxScale));
      s.scale = *scale;
      break;
    }
    case SettingKey::kFilter: {
      const auto filter = ParseFilter(text);
      if (!filter) throw Error(DottedName(key) + " takes auto, nearest or linear");
      s.filter = *filter;
      break;
    }
    case SettingKey::kGamepad:
      s.gamepad = boolean();
      break;
    case SettingKey::kSpeak:
      s.speak = boolean();
      break;
    case SettingKey::kSpeakRuby:
      s.speakRuby = boolean();
      break;
  }
}

// A file that cannot be read gives the defaults; each key below also falls back to its default
// when absent.
GameSettings LoadGameSettings(const fs::path& file) {
  GameSettings s;
  Bytes bytes;
  try {
    bytes = ReadWholeFile(file);
  } catch (const Error&) {
    return s;
  }
  const TIniFile ini(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  s.useDirectSound = ini.ReadBool("Sound", "DirectSound", s.useDirectSound);
  s.delayTime = ClampDelayTime(ini.ReadInteger("Sound", "DelayTime", s.delayTime));
  s.integerScaling = ini.ReadBool("Display", "IntegerScaling", s.integerScaling);
  // The Sound section wins; the older MIDI section is read only when Sound has no SoundFont, and
  // neither gives an empty path.
  s.soundFont = ini.Read("Sound", "SoundFont")
                    .value_or(ini.Read("MIDI", "SoundFont").value_or(std::string()));
  // A value the player does not understand keeps the default, as the numbers above do.
  s.scale = ParseScale(ini.Read("Display", "Scale").value_or("auto")).value_or(s.scale);
  s.filter = ParseFilter(ini.Read("Display", "Filter").value_or("auto")).value_or(s.filter);
  s.gamepad = ini.ReadBool("Input", "Gamepad", s.gamepad);
  s.speak = ini.ReadBool("Access", "Speak", s.speak);
  s.speakRuby = ini.ReadBool("Access", "SpeakRuby", s.speakRuby);
  return s;
}

void SaveGameSettings(const fs::path& file, const GameSettings& s,
                      std::span<const SettingKey> keys) {
  std::error_code ec;
  // A failed check leaves exists false, so the file is then handled as a new one.
  const bool exists = fs::exists(file, ec);
  // Hardened: only the keys given change and every other line stays, and a file that is there
  // but cannot be read is not replaced, because rewriting the file whole would lose the rest.
  const Bytes old = exists ? ReadWholeFile(file) : Bytes();
  // A new file starts from empty text, to which Set adds each key.
  TIniText text(std::string_view(reinterpret_cast<const char*>(old.data()), old.size()));
  for (const SettingKey key : keys) {
    const SettingName& n = NameOf(key);
    text.Set(n.section, n.name, SettingText(s, key));
  }
  // The folder is made before the write, since WriteFileAtomic is handed only the file's path.
  if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec)) {
    fs::create_directories(file.parent_path(), ec);
    if (ec)
      throw Error("cannot make the folder " + file.parent_path().string() + ": " + ec.message());
  }
  const std::string& out = text.Text();
  WriteFileAtomic(file, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

fs::path SettingsFileOf(const std::vector<fs::path>& folders, const fs::path& exePath) {
  const fs::path file = ResolveTitlePaths(folders, exePath).settingsFile;
  // An existing file named game.ini in another letter case is kept; otherwise the path from
  // ResolveTitlePaths is where a new one goes.
  return DiskFolder(file.parent_path()).Resolve("game.ini").value_or(file);
}

}  // namespace kova
