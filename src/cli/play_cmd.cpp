/*
 * Turns the kova play command line into PlayerOptions and runs the player, or opens the settings
 * dialog when the first title folder is /config. Options are taken first, then every remaining
 * word becomes a title folder through TitleFolderOf. Numbers are checked by the local Number for a
 * whole word inside a range, and FRAME:FILE options become frame-and-path pairs in command-line
 * order. The executable's path comes from /proc/self/exe and is passed to SettingsFileOf by the
 * dialog path.
 */
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "app/config_dialog.h"
#include "app/player.h"
#include "app/settings.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "common/cp932.h"

namespace kova::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: kova play /config [DIR]\n"
    "       kova play [DIR...] [--headless] [--frames N] [--step MS] [--trace FILE]\n"
    "                 [--dump-vars FILE] [--dump-vars FRAME:FILE]... [--answer ok|cancel]...\n"
    "                 [--disc-root DIR]... [--seed N] [--date YYYY-MM-DDTHH:MM:SS]\n"
    "                 [--input FILE] [--screenshot FRAME:FILE.png]... [--dump-scene "
    "FRAME:FILE]...\n"
    "                 [--event-log FILE] [--cursor-log FILE] [--save-dir DIR]\n"
    "                 [--no-audio] [--audio-capture FILE.wav] [--platform-log FILE]\n"
    "                 [--display-modes WxHxBITS@HZ,...] [--scale N|auto] [--speak]\n"
    "                 [--speech-log FILE]\n"
    "\n"
    "Plays a title; 'kova DIR... [OPTIONS]' does the same. DIR... are the title's folders (each\n"
    "may hold a game.dat; the first is also where save.dat lives); a path to a game.dat stands\n"
    "for its folder. Without one the player looks beside itself and in the title appended to\n"
    "it. save.dat and game.ini live in the first folder; without one in\n"
    "$XDG_DATA_HOME/kova/TITLE/ and $XDG_CONFIG_HOME/kova/TITLE/.\n"
    "'/config' first opens the settings dialog for the title's game.ini instead of playing.\n"
    "  --headless     no window; every frame is exactly --step milliseconds of game time\n"
    "  --frames N     stop after N frames\n"
    "  --trace FILE   write every executed command to FILE\n"
    "  --dump-vars    write the variables as JSON at exit (FILE) or after frame FRAME\n"
    "  --answer       answers to the player's questions in order (then Cancel, OK, ...)\n"
    "  --seed N       the seed of the script's Random and of the effects' randomness\n"
    "                 (headless default 0; else the time of day)\n"
    "  --date D       the date and time at the start of play; it then follows play time\n"
    "                 (headless default 2000-01-01T00:00:00; else the real date and time)\n"
    "  --input FILE   scripted input, one 'FRAME EVENT [ARGS]' per line: move X Y, ldown, lup,\n"
    "                 rdown, rup, wheel up|down, keydown VK, keyup VK, deactivate, activate,\n"
    "                 text STRING (typed into the focused text field: the rest of the line,\n"
    "                 UTF-8), compose STRING CARET (an input method's pre-edit text and its\n"
    "                 caret in characters; an empty STRING ends it)\n"
    "  --screenshot   the screen after frame FRAME as a PNG\n"
    "  --dump-scene   the scene objects and their properties as JSON after frame FRAME\n"
    "  --event-log    one line per queued event: frame, post/done/drop, sender, code, handler,\n"
    "                 arguments\n"
    "  --cursor-log   one line per change of the mouse cursor shown: FRAME custom FILE,\n"
    "                 FRAME arrow, or FRAME failed FILE for a cursor file that cannot be loaded\n"
    "  --save-dir DIR keep save.dat in DIR (made when first written) instead\n"
    "  --no-audio     play silently, without opening a sound device (headless runs never do)\n"
    "  --audio-capture  append every sample played to FILE.wav (16-bit stereo 44,100 Hz);\n"
    "                 headless runs take exactly the samples of their game time\n"
    "  --platform-log FILE  one line per request to the desktop: FRAME openurl URL,\n"
    "                 FRAME wallpaper NAME STYLE, FRAME warp X Y\n"
    "  --display-modes  the full-screen modes a headless run reports (none by default)\n"
    "  --scale N|auto the window's size in title pixels per pixel (auto: the largest whole\n"
    "                 multiple that fits the display; default: game.ini's Display.Scale)\n"
    "  --speak        read message pages aloud through the desktop's speech service\n"
    "  --speech-log FILE  one line per page read aloud (UTF-8); headless runs speak only here\n"
    "\n"
    "While playing: F12 saves a screenshot in the pictures folder (Kova/), Alt+Enter switches\n"
    "full screen; a game controller moves the pointer (A, B: buttons; shoulders: wheel; Start:\n"
    "Escape; Back: full screen). Scripted input takes the controller as: pad plug, pad unplug,\n"
    "pad down|up BUTTON, pad axis leftx|lefty VALUE.";

// stoll must consume the whole word, and the value must land in [min, max]. "12x" uses 2 of its 3
// characters and fails, while a non-number or an overflow throws inside stoll. Every failure gives
// the same message naming the range. stoll skips leading spaces and accepts a sign, so " 5" and
// "+5" pass.
int64_t Number(const std::string& text, const char* what, int64_t min, int64_t max) {
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used == text.size() && v >= min && v <= max) return v;
  } catch (const std::exception&) {
  }
  throw UsageError(std::string(what) + " needs a number from " + std::to_string(min) + " to " +
                   std::to_string(max));
}

fs::path SelfPath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so n is used as the length, and one byte of the buffer is held
  // back. Any failure, such as a missing /proc, gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return fs::path(std::string(buf, static_cast<size_t>(n)));
}

// A title folder named on the command line. A desktop hands over the title's game.dat, opened
// from a file manager, so a path to that file stands for the folder holding it.
fs::path TitleFolderOf(const std::string& word) {
  const fs::path path(word);
  // Only an existing regular file named game.dat, in any case, stands for its folder.
  // Title/GAME.DAT gives Title, and a bare game.dat gives the current folder. A folder named
  // game.dat, or any other word, is kept as is, including /config.
  if (!cp932::EqualNoCase(path.filename().string(), "game.dat") || !fs::is_regular_file(path))
    return path;
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The settings dialog in place of the player.
int OpenSettingsDialog(PlayerOptions& o) {
  // The first folder is the /config word itself, so it is dropped before the count.
  o.folders.erase(o.folders.begin());
  if (o.folders.size() > 1) throw UsageError("/config takes at most one title folder");
  if (!o.folders.empty() && !fs::is_directory(o.folders.front()))
    throw Error("no title folder " + o.folders.front().string());
  // A headless run reports the problem and returns 1 instead of throwing a usage error.
  if (o.headless) {
    std::fprintf(stderr, "kova play: the settings dialog needs a window (not --headless)\n");
    return 1;
  }
  // With no folder left, SettingsFileOf gets an empty list and the executable's path.
  return RunConfigDialog(SettingsFileOf(o.folders, o.exePath));
}

}  // namespace

int RunPlay(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::puts(kUsage);
    return 0;
  }
  PlayerOptions o;
  o.exePath = SelfPath();
  o.headless = args.Flag("headless");
  o.noAudio = args.Flag("no-audio");
  if (auto f = args.Option("audio-capture")) o.audioCapture = *f;
  if (auto f = args.Option("frames")) o.frames = Number(*f, "--frames", 0, INT64_MAX);
  // --step is limited to 1..3000 ms a frame, so the cast to int32_t keeps the value.
  if (auto s = args.Option("step")) o.stepMs = static_cast<int32_t>(Number(*s, "--step", 1, 3000));
  if (auto t = args.Option("trace")) o.traceFile = *t;
  for (const std::string& d : args.Options("dump-vars")) {
    const size_t colon = d.find(':');
    // A value counts as FRAME:FILE only when one or more characters come before the first colon
    // and all of them are digits. "10:vars.json" dumps after frame 10, while "vars.json" or
    // "out:vars.json" names a file for the end. With several end forms, the last one is kept.
    if (colon != std::string::npos && colon > 0 && d.find_first_not_of("0123456789") == colon)
      o.dumpVarsAt.emplace_back(Number(d.substr(0, colon), "--dump-vars FRAME", 0, INT64_MAX),
                                d.substr(colon + 1));
    else
      o.dumpVarsAtExit = d;
  }
  // Unlike --dump-vars, these need both parts. A colon at the start or end, or no colon, is a
  // usage error, and a non-numeric frame fails in Number.
  auto framed = [&](const char* name) {
    std::vector<std::pair<int64_t, fs::path>> out;
    for (const std::string& d : args.Options(name)) {
      const size_t colon = d.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == d.size())
        throw UsageError(std::string("--") + name + " needs FRAME:FILE");
      out.emplace_back(Number(d.substr(0, colon), name, 0, INT64_MAX), d.substr(colon + 1));
    }
    return out;
  };
  o.screenshots = framed("screenshot");
  o.dumpSceneAt = framed("dump-scene");
  if (auto f = args.Option("input")) o.inputFile = *f;
  if (auto f = args.Option("event-log")) o.eventLog = *f;
  if (auto f = args.Option("cursor-log")) o.cursorLog = *f;
  // Only lowercase ok and cancel are accepted, and they are kept in the order given.
  for (const std::string& a : args.Options("answer")) {
    if (a == "ok")
      o.answers.push_back(PromptAnswer::kOk);
    else if (a == "cancel")
      o.answers.push_back(PromptAnswer::kCancel);
    else
      throw UsageError("--answer takes ok or cancel");
  }
  for (const std::string& r : args.Options("disc-root"))
    o.discRoots.emplace_back(r);
  if (auto s = args.Option("seed"))
    o.seed = static_cast<uint32_t>(Number(*s, "--seed", 0, UINT32_MAX));
  if (auto d = args.Option("date")) o.date = *d;
  if (auto d = args.Option("save-dir")) o.saveDir = *d;
  if (auto f = args.Option("platform-log")) o.platformLog = *f;
  if (auto m = args.Option("display-modes")) {
    auto modes = ParseDisplayModes(*m);
    if (!modes) throw UsageError("--display-modes needs WxHxBITS@HZ,... (for example 640x480x32@60)");
    o.displayModes = std::move(*modes);
  }
  if (auto f = args.Option("scale")) {
    // ParseScale yields nothing for a word it rejects, which becomes a usage error naming auto and
    // kMaxScale.
    o.scale = ParseScale(*f);
    if (!o.scale)
      throw UsageError("--scale takes auto or a whole number from 1 to " +
                       std::to_string(kMaxScale));
  }
  o.speak = args.Flag("speak");
  if (auto f = args.Option("speech-log")) o.speechLog = *f;
  // Every word left after the options becomes a folder, in order.
  while (auto dir = args.NextIf())
    o.folders.push_back(TitleFolderOf(*dir));
  args.Done();
  // /config counts only as the first word and matches in any case, so /CONFIG also opens the
  // dialog.
  if (!o.folders.empty() && cp932::EqualNoCase(o.folders.front().string(), "/config"))
    return OpenSettingsDialog(o);
  // The options are moved into the Player, and the result of its Run is returned.
  return Player(std::move(o)).Run();
}

}  // namespace kova::cli
