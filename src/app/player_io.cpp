/*
 * Turns the player's text inputs into values and its state into text: scripted input lines become
 * ScriptedInput records, and command-line dates and display-mode lists become numbers and
 * DisplayMode lists. Variables become JSON, and screen pictures become 24-bit surfaces and PNG
 * bytes. Dates and modes report bad input by returning nothing. ParseScriptedInput throws an Error
 * naming the line and hands the same throwing fail function to ParsePadEvent, so no code after a
 * failed check runs.
 */
#include "app/player_io.h"

#include <cmath>

#include "common/cp932.h"
#include "common/json.h"
#include "expr/convert.h"
#include "expr/datetime.h"
#include "expr/params.h"
#include "gfx/codecs.h"
#include "gfx/dibx.h"
#include "platform/gamepad_pointer.h"
#include "platform/sdl_cursor.h"
#include "vfs/file_manager.h"

namespace kova {

namespace {

void JsonString(std::string& out, const std::string& utf8) {
  AppendJsonString(out, utf8);
}

// Writes element i by its type code: integers in decimal, floats in the engine's text form, flags
// as true or false, and any other type as a JSON string converted from CP932 to UTF-8.
void JsonElement(std::string& out, const TCustomParam& v, int i) {
  switch (v.TypeCode()) {
    case kTypeInt:
      out += std::to_string(v.GetIntAt(i));
      break;
    case kTypeFloat: {
      // The engine's own text form is valid JSON except for its exponent marker.
      std::string t = FloatToText(v.GetFloatAt(i));
      for (char& ch : t)
        if (ch == 'E') ch = 'e';
      out += t;
      break;
    }
    case kTypeFlag:
      out += v.GetBoolAt(i) ? "true" : "false";
      break;
    default:
      JsonString(out, cp932::ToUtf8(v.GetStrAt(i)));
      break;
  }
}

}  // namespace

std::optional<long double> ParseDate(const std::string& text) {
  int y, mo, d, h, mi, s;
  // Nothing comes back unless all six numbers are read and both TryEncodeDate and TryEncodeTime
  // accept them; the result is the encoded day plus the encoded time.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
    return std::nullopt;
  long double day = 0, time = 0;
  if (!TryEncodeDate(y, mo, d, day) || !TryEncodeTime(h, mi, s, 0, time)) return std::nullopt;
  return day + time;
}

std::optional<std::vector<DisplayMode>> ParseDisplayModes(const std::string& text) {
  std::vector<DisplayMode> modes;
  size_t pos = 0;
  // Looping while pos is at most the size means an empty text or a trailing comma yields an empty
  // piece. That piece fails the scan, so the whole list is nothing. After the last piece, pos
  // passes the size and the loop ends.
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(pos, end - pos);
    DisplayMode m;
    int used = 0;
    // %n is not counted in the return, and used must equal the piece's length, so trailing text
    // fails. For example, "800x600x16@0" gives 800, 600, 16 and 0 with used 12, while
    // "800x600x16@0hz" gives nothing.
    if (std::sscanf(one.c_str(), "%dx%dx%d@%d%n", &m.width, &m.height, &m.bits, &m.refresh,
                    &used) != 4 ||
        static_cast<size_t>(used) != one.size() || m.width < 1 || m.height < 1 ||
        m.width > 16384 || m.height > 16384 || m.bits < 1 || m.bits > 32 || m.refresh < 0 ||
        m.refresh > 1000)
      return std::nullopt;
    modes.push_back(m);
    pos = end + 1;
  }
  return modes;
}

TDIBSurface ScreenSurface(const TCustomDIBX& screen) {
  TDIBSurface pic(screen.Width(), screen.Height(), 24);
  for (int32_t y = 0; y < screen.Height(); ++y)
    for (int32_t x = 0; x < screen.Width(); ++x)
      pic.SetPixel(x, y, screen.GetPixel(x, y) & 0xFFFFFF);
  return pic;
}

Bytes ScreenPng(const TDIBX& screen) {
  return WritePng(ScreenSurface(screen));
}

namespace {

// "pad plug", "pad unplug", "pad down NAME", "pad up NAME", "pad axis NAME VALUE": the verb goes
// to `text`; a button's index and 1 or 0, or an axis's index and value, to `a` and `b`.
template <typename Fail>
void ParsePadEvent(const std::string& line, ScriptedInput& in, const Fail& fail) {
  char verb[16] = {}, name[32] = {};
  long long frame = 0;
  int value = 0;
  // The line is scanned again from its start; n counts frame, verb, name and value, so n of at
  // least 3 means a name was read.
  const int n = std::sscanf(line.c_str(), "%lld pad %15s %31s %d", &frame, verb, name, &value);
  in.text = verb;
  if (in.text == "plug" || in.text == "unplug") return;
  if (in.text == "down" || in.text == "up") {
    const auto button = n >= 3 ? PadButtonNamed(name) : std::nullopt;
    if (!button) fail("pad down and up need a button: a, b, back, start, leftshoulder, "
                      "rightshoulder, dpup, dpdown, dpleft, dpright");
    in.a = static_cast<int32_t>(*button);
    // b is 1 for down and 0 for up, and the verb becomes button, the form the pad handler matches.
    in.b = in.text == "down";
    in.text = "button";
    return;
  }
  if (in.text == "axis") {
    const auto axis = n >= 3 ? PadAxisNamed(name) : std::nullopt;
    if (!axis || n < 4 || value < -32768 || value > 32767)
      fail("pad axis needs leftx or lefty and a value from -32768 to 32767");
    in.a = *axis;
    in.b = value;
    return;
  }
  // Any other verb ends here, including a missing one, which leaves verb empty.
  fail("pad needs plug, unplug, down, up or axis");
}

}  // namespace

std::vector<ScriptedInput> ParseScriptedInput(const std::string& text) {
  std::vector<ScriptedInput> out;
  size_t pos = 0;
  // line counts every physical line, skipped ones too, so errors give the line's place in the
  // text.
  for (int line = 1; pos < text.size(); ++line) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    pos = end + 1;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.find_first_not_of(" \t") == std::string::npos || l[l.find_first_not_of(" \t")] == '#')
      continue;
    auto fail = [&](const std::string& why) -> void {
      throw Error("input line " + std::to_string(line) + ": " + why + ": " + l);
    };
    ScriptedInput in;
    long long frame = 0;
    char ev[32] = {}, arg1[32] = {};
    int a = 0, b = 0;
    // The third token is kept as text because wheel takes a word there and the other events a
    // number; the fourth goes straight into b.
    const int n = std::sscanf(l.c_str(), "%lld %31s %31s %d", &frame, ev, arg1, &b);
    if (n < 2 || frame < 1) fail("needs FRAME EVENT");
    in.frame = frame;
    in.event = ev;
    // For "12 move 100 200", n is 4, hasA holds, a is 100 and b is 200.
    const bool hasA = n >= 3 && std::sscanf(arg1, "%d", &a) == 1;
    if (in.event == "move") {
      if (!hasA || n < 4) fail("move needs X Y");
      in.a = a;
      in.b = b;
    } else if (in.event == "keydown" || in.event == "keyup") {
      if (!hasA || a < 0 || a > 255) fail("needs a key code 0-255");
      in.a = a;
    } else if (in.event == "text" || in.event == "compose") {
      // The rest of the line after the event's name; a compose ends in the caret.
      const size_t at = l.find(in.event) + in.event.size();
      std::string rest = at < l.size() ? l.substr(at + 1) : std::string();
      if (in.event == "compose") {
        // The last space-separated token is the caret, so abc 2 yields caret 2 and text abc. With
        // no space, the whole rest is the caret and the text is empty.
        const size_t space = rest.find_last_of(' ');
        const std::string caret = space == std::string::npos ? rest : rest.substr(space + 1);
        if (std::sscanf(caret.c_str(), "%d", &in.a) != 1 || in.a < 0) fail("compose needs a caret");
        rest = space == std::string::npos ? std::string() : rest.substr(0, space);
      }
      in.text = rest;
    } else if (in.event == "wheel") {
      const std::string dir = n >= 3 ? arg1 : "";
      if (dir != "up" && dir != "down") fail("wheel needs up or down");
      in.a = dir == "up" ? 1 : -1;
    } else if (in.event == "pad") {
      ParsePadEvent(l, in, fail);
    } else if (in.event != "ldown" && in.event != "lup" && in.event != "rdown" &&
               in.event != "rup" && in.event != "deactivate" && in.event != "activate") {
      fail("unknown event");
    }
    out.push_back(in);
  }
  return out;
}

std::string VariablesJson(const TParamCollection& vars) {
  std::string out = "{";
  bool first = true;
  // System and unnamed variables are left out; first keeps a comma from leading the object.
  for (int i = 0; i < vars.Count(); ++i) {
    const TParamCollectionItem& item = vars.At(i);
    if (item.IsSystem() || item.Name().empty()) continue;
    out += first ? "\n  " : ",\n  ";
    first = false;
    JsonString(out, cp932::ToUtf8(item.Name()));
    out += ": ";
    const TCustomParam& v = item.Value();
    if (v.Dims().empty()) {
      JsonElement(out, v, 0);
    } else {
      out += '[';
      for (int k = 0; k < v.Count(); ++k) {
        if (k) out += ", ";
        JsonElement(out, v, k);
      }
      out += ']';
    }
  }
  out += first ? "}\n" : "\n}\n";
  return out;
}

}  // namespace kova
