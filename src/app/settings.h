// The machine-local settings of the player, kept in game.ini beside the title (or in the user's
// config folder for a title played from beside the program).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_scaling.h"

namespace kova {

struct GameSettings {
  bool useDirectSound = true;   // sound through the mixing device rather than plain wave-out
  int32_t delayTime = 500;      // wave-out buffering, milliseconds: 100..500 in steps of 100
  bool integerScaling = false;  // full screen scales by whole multiples only
  std::string soundFont;        // UTF-8 path of the SoundFont MIDI plays with; empty: none
  // The window's size in title pixels per pixel; 0: the largest whole multiple that fits.
  int32_t scale = 0;
  ScaleFilter filter = ScaleFilter::kAuto;
  bool gamepad = true;     // a game controller moves the pointer and presses buttons and keys
  bool speak = false;      // message pages are read aloud by the desktop's speech service
  bool speakRuby = false;  // ruby is read instead of the text it stands over
};

// The keys of game.ini the player knows.
enum class SettingKey {
  kDirectSound,
  kDelayTime,
  kIntegerScaling,
  kSoundFont,
  kScale,
  kFilter,
  kGamepad,
  kSpeak,
  kSpeakRuby,
};

// The largest window scale accepted.
inline constexpr int32_t kMaxScale = 16;
// "auto" or a whole multiple from 1 to kMaxScale (0 stands for auto); none for anything else.
std::optional<int32_t> ParseScale(std::string_view text);

struct SettingName {
  SettingKey key;
  const char* section;
  const char* name;
};

// Every known key in the order `kova config show` prints them.
std::span<const SettingName> SettingNames();
// "Section.Key" without regard to ASCII case; nothing for an unknown key.
std::optional<SettingKey> FindSetting(std::string_view dotted);
// "Section.Key" as written in the file.
std::string DottedName(SettingKey key);

// Whole hundreds, truncating toward zero, then limited to 100..500.
int32_t ClampDelayTime(int32_t ms);
// The value as game.ini holds it (booleans 1 or 0).
std::string SettingText(const GameSettings& s, SettingKey key);
// Stores a value given as text the way the player reads it (the delay clamped); throws Error
// for a value that is not a whole number or, for a boolean, not 0 or 1.
void SetSettingText(GameSettings& s, SettingKey key, std::string_view text);

// The settings of that file; a missing or unreadable file leaves the defaults.
GameSettings LoadGameSettings(const std::filesystem::path& file);

// Writes the given keys of `s` into the file (made, with its folder, when missing), keeping
// every other line of it byte for byte; atomically, so a failed write (an Error naming the
// file) leaves the old file as it was.
void SaveGameSettings(const std::filesystem::path& file, const GameSettings& s,
                      std::span<const SettingKey> keys);

// The game.ini of a title played from these folders (none: from beside the program): an
// existing file of that name in any case, else where a new one goes.
std::filesystem::path SettingsFileOf(const std::vector<std::filesystem::path>& folders,
                                     const std::filesystem::path& exePath);

}  // namespace kova
