// kova http get: downloads through real HTTP components in a scene of their own, frame by frame
// as a title would, and shows what scripts would read of them.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/cp932.h"
#include "platform/curl_http.h"
#include "scene/control_types.h"
#include "scene/http.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova http get SOURCE... [--timeout MS] [--cancel-after MS]\n"
    "  Makes one HTTP component per SOURCE (named h1, h2, ...) in a scene of its own and sets\n"
    "  their sources in turn, each after the previous one finished, so a SOURCE of '!h1'\n"
    "  downloads the URL h1 received. Frames run every 16 ms of real time. For each component it\n"
    "  prints 'hN done FRAME' (the frame its OnPlayEnd was posted) or 'hN cancelled', then\n"
    "  'hN source URL', 'hN length BYTES' and 'hN text HEX' (what PR_SOURCE and PR_TEXT read:\n"
    "  control characters of the URL as \\xNN, the first 4096 bytes of the text in hex).\n"
    "  --timeout replaces the transfer timeouts (connect 15 s, stalled 30 s, in all 5 min);\n"
    "  --cancel-after deletes a component still downloading that long after its source was\n"
    "  set. Exit 0 unless the command line is wrong.";

// Frame period in milliseconds, used both for the wall-clock schedule and as the scene's frame
// delta.
constexpr int32_t kFrameMs = 16;
// Only this many bytes of the text are printed in hex; the length line still gives the full size.
constexpr size_t kShownTextBytes = 4096;

struct Options {
  std::vector<std::string> sources;
  std::optional<int32_t> timeoutMs, cancelAfterMs;
};

// A URL on one line: control characters (a URL another download received may hold line breaks)
// are shown as \xNN.
std::string OneLine(const std::string& cp932) {
  // Converts from CP932 to UTF-8 first, then escapes bytes below 0x20 and 0x7F. A URL holding a
  // line feed prints "\x0a" in its place, and UTF-8 bytes of 0x80 and above pass through.
  std::string out;
  for (char c : cp932::ToUtf8(cp932)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
  }
  return out;
}

// Prints three lines per component: source, length and text, each starting with the component's
// name.
void PrintResult(const std::string& name, TKovaHttp& h) {
  std::printf("%s source %s\n", name.c_str(), OneLine(h.GetProp(PR_SOURCE).s).c_str());
  const std::string text = h.GetProp(PR_TEXT).s;
  std::printf("%s length %zu\n%s text ", name.c_str(), text.size(), name.c_str());
  for (size_t i = 0; i < text.size() && i < kShownTextBytes; ++i)
    std::printf("%02x", static_cast<uint8_t>(text[i]));
  std::printf("\n");
}

// Frames of the scene on the wall clock: downloads advance, then the scene updates.
class Frames {
 public:
  Frames(CurlHttp& http, TKovaBaseList& scene) : http_(http), scene_(scene) {}
  // next_ advances by a fixed 16 ms from construction, so frames keep to their schedule.
  // sleep_until returns at once when a slow frame has already passed the time. Downloads are
  // pumped before the update, so the scene sees new data in the same frame.
  void Run() {
    next_ += std::chrono::milliseconds(kFrameMs);
    std::this_thread::sleep_until(next_);
    ++count_;
    http_.Pump();
    scene_.SetFrameDelta(kFrameMs);
    scene_.Update();
  }
  int64_t Count() const { return count_; }

 private:
  CurlHttp& http_;
  TKovaBaseList& scene_;
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
  int64_t count_ = 0;
};

int Get(const Options& o) {
  // One --timeout sets the connect and total timeouts and also the stall limit. The stall limit is
  // in whole seconds, rounded up and at least 1: 1500 ms gives 2 s, 200 ms gives 1 s.
  HttpLimits limits;
  if (o.timeoutMs) {
    limits.connectTimeoutMs = *o.timeoutMs;
    limits.totalTimeoutMs = *o.timeoutMs;
    limits.stallSeconds = std::max(1, (*o.timeoutMs + 999) / 1000);
  }
  CurlHttp http(limits);
  ControlTypes types;
  RegisterSceneControls(types);
  TKovaBaseList scene(types, 640, 480);
  SceneServices services;
  services.scene = &scene;
  services.http = &http;
  scene.SetServices(&services);
  Frames frames(http, scene);
  // Set by the observer to the current frame count when the watched component's OnPlayEnd is
  // posted.
  std::optional<int64_t> postedAt;
  uint32_t watched = 0;
  scene.Events().SetObserver([&](const char* what, const QueuedEvent& e) {
    if (e.sender == watched && e.code == PR_ONPLAYEND && std::string_view(what) == "post")
      postedAt = frames.Count();
  });
  // Components run one at a time, each until its end is posted or it is cancelled, so a later
  // SOURCE can name an earlier component.
  for (size_t i = 0; i < o.sources.size(); ++i) {
    const std::string name = "h" + std::to_string(i + 1);
    auto* h = dynamic_cast<TKovaHttp*>(scene.CreateByType(LT_HTTP));
    h->SetName(name);
    h->SetProp(PR_ONPLAYEND, PropValue::Str("done"));
    // watched and postedAt are reset before the source is set, so an event from the previous
    // component cannot end this wait.
    watched = h->Id();
    postedAt.reset();
    const auto started = std::chrono::steady_clock::now();
    h->SetProp(PR_SOURCE, PropValue::Str(o.sources[i]));
    // Cancelling is considered only while the component reports Running. --cancel-after 0 cancels
    // a running download before its first frame.
    while (!postedAt) {
      if (o.cancelAfterMs && h->Running() &&
          std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(*o.cancelAfterMs))
        break;
      frames.Run();
    }
    if (postedAt) {
      std::printf("%s done %lld\n", name.c_str(), static_cast<long long>(*postedAt));
      PrintResult(name, *h);
    } else {
      std::printf("%s cancelled\n", name.c_str());
      PrintResult(name, *h);
      // Only a cancelled component is deleted, after its result is printed; finished ones stay in
      // the scene for later sources to refer to.
      scene.DeleteObject(h);
    }
    // Flushed so each result appears before the next download starts.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int RunHttp(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string verb = args.Next("get");
  if (verb != "get") throw UsageError("unknown http command '" + verb + "'");
  Options o;
  if (auto t = args.Option("timeout"))
    o.timeoutMs = static_cast<int32_t>(ParseNumberArg(*t, "--timeout", 1, INT32_MAX));
  if (auto c = args.Option("cancel-after"))
    o.cancelAfterMs = static_cast<int32_t>(ParseNumberArg(*c, "--cancel-after", 0, INT32_MAX));
  // Every remaining positional argument is a SOURCE, converted to CP932 and kept in order.
  while (auto s = args.NextIf())
    o.sources.push_back(ArgToCp932(*s, "SOURCE"));
  args.Done();
  if (o.sources.empty()) throw UsageError("no SOURCE given");
  return Get(o);
}

}  // namespace kova::cli
