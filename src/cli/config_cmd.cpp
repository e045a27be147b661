/*
 * Implements "kova config": "show" loads game.ini and prints every setting from SettingNames.
 * "set" loads the file, applies each SECTION.KEY=VALUE in memory and saves once with the list of
 * keys written. All command-line checks happen before the folder is checked or the file is
 * touched.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/settings.h"
#include "cli/args.h"
#include "cli/commands.h"

namespace kova::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: kova config [--home DIR] show\n"
    "       kova config [--home DIR] set SECTION.KEY=VALUE...\n"
    "\n"
    "Shows or changes the player's settings in the title's game.ini. Other lines of the file\n"
    "stay as they are.\n"
    "  --home DIR     the title folder whose game.ini is used (default: the current folder)\n"
    "  show           the file's path, then every setting as SECTION.KEY=VALUE\n"
    "  set            writes the keys given; the player's limits apply (DelayTime is whole\n"
    "                 hundreds from 100 to 500, switches are 0 or 1, Display.Scale is auto or\n"
    "                 1 to 16, Display.Filter is auto, nearest or linear)\n"
    "keys: Sound.DirectSound, Sound.DelayTime, Display.IntegerScaling, Sound.SoundFont,\n"
    "      Display.Scale, Display.Filter, Input.Gamepad, Access.Speak, Access.SpeakRuby";

// Joins the dotted names with ", " for the unknown-key message.
std::string KnownKeys() {
  std::string out;
  for (const SettingName& n : SettingNames())
    out += (out.empty() ? "" : ", ") + DottedName(n.key);
  return out;
}

int Show(const fs::path& file) {
  const GameSettings s = LoadGameSettings(file);
  std::printf("file: %s\n", file.c_str());
  for (const SettingName& n : SettingNames())
    std::printf("%s=%s\n", DottedName(n.key).c_str(), SettingText(s, n.key).c_str());
  return 0;
}

// Every assignment is applied before the single save, so one bad assignment aborts the command
// before anything is written.
int Set(const fs::path& file, const std::vector<std::string>& assignments) {
  if (assignments.empty()) throw UsageError("set needs SECTION.KEY=VALUE");
  GameSettings s = LoadGameSettings(file);
  std::vector<SettingKey> keys;
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    // A word without '=' is handled like an unknown key. Its whole text is quoted, since substr(0,
    // npos) keeps everything.
    const auto key = eq == std::string::npos ? std::nullopt : FindSetting(a.substr(0, eq));
    if (!key)
      throw UsageError("'" + a.substr(0, eq) + "' is not a setting; the keys are " + KnownKeys());
    try {
      SetSettingText(s, *key, a.substr(eq + 1));
    } catch (const Error& e) {
      // A rejected value becomes a usage error, so it exits with code 2.
      throw UsageError(e.what());
    }
    // A key given twice is listed twice; the later value is the one held in `s`.
    keys.push_back(*key);
  }
  SaveGameSettings(file, s, keys);
  return 0;
}

}  // namespace

int RunConfig(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::puts(kUsage);
    return 0;
  }
  // Defaults to the current folder.
  const fs::path home = args.Option("home").value_or(".");
  const std::string action = args.Next("show or set");
  std::vector<std::string> assignments;
  // Every remaining positional word is collected; only "set" accepts them.
  while (auto a = args.NextIf())
    assignments.push_back(*a);
  args.Done();
  if (!fs::is_directory(home)) throw Error("no title folder " + home.string());
  // The folder is checked after parsing, so usage errors come first.
  const fs::path file = SettingsFileOf({home}, {});
  if (action == "show") {
    if (!assignments.empty()) throw UsageError("show takes no values");
    return Show(file);
  }
  if (action == "set") return Set(file, assignments);
  throw UsageError("the action is show or set, not '" + action + "'");
}

}  // namespace kova::cli
