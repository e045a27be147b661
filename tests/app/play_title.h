// Plays a title written in the source form: builds DIR/src into DIR/out and runs it headless,
// collecting the variables at exit and, when asked, the event and cursor logs and screenshots.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/player.h"
#include "authoring/asset_forms.h"
#include "authoring/title_build.h"
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "testutil/temp_dir.h"

namespace kova::test {

// Logs a run may keep besides the variables.
enum TitleLogs : unsigned { kNoLogs = 0, kEventLog = 1, kCursorLog = 2 };

struct TitleResult {
  int code = -1;
  std::string vars, events, cursors;
  // The display after each frame asked for, decoded (0x00RRGGBB pixels).
  std::map<int64_t, TDIBSurface> screenshots;
};

inline std::string TextOf(const std::filesystem::path& p) {
  if (!std::filesystem::exists(p)) return {};
  const Bytes b = ReadFileBytes(p);
  return std::string(b.begin(), b.end());
}

// The screenshot after frame N, when asked for, is DIR/shotN.png.
inline std::filesystem::path ShotPath(const TempDir& dir, int64_t frame) {
  return dir / ("shot" + std::to_string(frame) + ".png");
}

// The frames of an event log in which `object` posted a record of `code`.
inline std::vector<int64_t> PostFrames(const std::string& log, const std::string& object,
                                       int code) {
  std::vector<int64_t> out;
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) {
    std::istringstream f(l);
    int64_t frame;
    std::string what, who;
    int c;
    if (f >> frame >> what >> who >> c && what == "post" && who == object && c == code)
      out.push_back(frame);
  }
  return out;
}

// Builds DIR/src into DIR/out and gives the options of a headless run of `frames` frames.
inline PlayerOptions BuildSourceTitle(const TempDir& dir, int64_t frames) {
  // As `kova build` does: pictures, animations and map regions in the author's forms convert.
  authoring::BuildOptions build{dir / "src", dir / "out"};
  authoring::RegisterAuthorForms(build.converters);
  authoring::BuildTitle(build);
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.frames = frames;
  return o;
}

inline TitleResult PlaySourceTitle(const TempDir& dir, int64_t frames,
                                   const std::string& input = {}, unsigned logs = kNoLogs,
                                   const std::vector<int64_t>& shots = {},
                                   std::optional<uint32_t> seed = std::nullopt,
                                   const std::function<void(PlayerOptions&)>& more = {}) {
  PlayerOptions o = BuildSourceTitle(dir, frames);
  o.seed = seed;
  if (!input.empty()) o.inputFile = dir.Write("input.txt", input);
  o.dumpVarsAtExit = dir / "vars.json";
  if (logs & kEventLog) o.eventLog = dir / "events.txt";
  if (logs & kCursorLog) o.cursorLog = dir / "cursor.txt";
  for (int64_t at : shots)
    o.screenshots.emplace_back(at, ShotPath(dir, at));
  if (more) more(o);
  TitleResult r;
  r.code = Player(std::move(o)).Run();
  r.vars = TextOf(dir / "vars.json");
  r.events = TextOf(dir / "events.txt");
  r.cursors = TextOf(dir / "cursor.txt");
  for (int64_t f : shots)
    if (const auto path = ShotPath(dir, f); std::filesystem::exists(path))
      r.screenshots.emplace(f, ReadPng(ReadFileBytes(path), path.string()));
  return r;
}

// A title that is heard: DIR/src built into DIR/out, `gameIni` (the machine's settings) put
// beside it when given, played headless for `frames` frames with its sound captured.
struct HeardTitle {
  int code = -1;
  std::string vars;
  Bytes wav;
};

inline HeardTitle PlayHeardTitle(const TempDir& dir, int64_t frames,
                                 const std::string& gameIni = {}) {
  authoring::BuildOptions build{dir / "src", dir / "out"};
  authoring::BuildTitle(build);
  if (!gameIni.empty()) dir.Write("out/game.ini", gameIni);
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.frames = frames;
  o.audioCapture = dir / "capture.wav";
  o.dumpVarsAtExit = dir / "vars.json";
  HeardTitle r;
  r.code = Player(std::move(o)).Run();
  r.vars = TextOf(dir / "vars.json");
  r.wav = ReadFileBytes(dir / "capture.wav");
  return r;
}

}  // namespace kova::test
