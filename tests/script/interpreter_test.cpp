/*
 * Tests the script interpreter by building compiled pages in code with PageBuilder, writing them
 * into a temporary title folder and running them frame by frame through the Title fixture. Title
 * wires variables, functions, files, events, clock, trace and player messages into one TCallMan.
 * Each test then checks the variables, trace text, message text, pending requests or call depth
 * left after some frames. Pages must be written before Start, which builds the interpreter, and
 * Frame may only follow Start. The later tests cover the interpreter's save record: reading it per
 * version, resuming a saved wait, and rejecting damaged data while leaving the running interpreter
 * untouched.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/discs.h"
#include "platform/scripted_prompt.h"
#include "script/callman.h"
#include "script/page_builder.h"
#include "script/project.h"
#include "script/script_sysvars.h"

namespace kova {
namespace {

using test::B;
using test::E;
using test::I;
using test::L;
using test::PageBuilder;
using test::S;

// A title folder with an interpreter over it, run frame by frame as the shell does.
struct Title {
  // The folder the pages are written into; the constructor makes it the file manager's base
  // folder.
  test::TempDir dir;
  ScriptedPrompt prompt;
  MountedDiscs discs{{}, "/nonexistent"};
  // Members initialise in declaration order, so each one built from others (files, vars, trace,
  // messages) must stay declared after what it uses.
  TVrFileManager files{prompt, discs};
  ShellClock clock;
  SysVarRegistry sysVars;
  TParamCollection vars{&sysVars};
  TSysFuncMan funcs;
  SimpleEventQueue events;
  SceneLink scene;
  TitleDiscInfo disc;
  PendingRequests pending;
  std::string traceText;
  std::FILE* traceFile = nullptr;
  Trace trace;
  CommandFactory commands = test::ScriptCommands();
  std::FILE* messageFile = nullptr;
  PlayerMessages messages;
  // Null until Start; Frame dereferences it.
  std::unique_ptr<TCallMan> cm;

  // Both files come from tmpfile so the trace and player messages can be read back later by
  // Contents.
  Title()
      : traceFile(std::tmpfile()), trace(traceFile), messageFile(std::tmpfile()),
        messages(messageFile) {
    RegisterShellSysVars(sysVars, clock);
    // The lambda reads cm each time it runs, so the registry can be set up before any interpreter
    // exists and follows the new one after each Start.
    RegisterInterpreterSysVars(sysVars, [this] { return cm.get(); });
    UsePlayTimeDates(sysVars, clock, 36526);
    files.AddArchive("");
    files.SetBaseFolder(dir.Path());
  }
  // Closing a tmpfile stream also deletes its file.
  ~Title() {
    std::fclose(traceFile);
    std::fclose(messageFile);
  }
  // Only writes the page's bytes into the folder; the interpreter reads it from there when the
  // page is reached.
  void Page(const std::string& name, PageBuilder& b) { dir.Write(name, b.Build()); }
  // Each call replaces any earlier interpreter with a new one over the same host objects, then
  // registers the script functions against it and restarts at `page`.
  void Start(const std::string& page) {
    cm = std::make_unique<TCallMan>(TCallMan::Host{vars, funcs, files, events, scene, clock, disc,
                                                   pending, trace, commands, messages});
    RegisterScriptFunctions(funcs, *cm);
    cm->Restart(page);
  }
  // Like the shell, the clock is advanced before Run, so commands in this frame already see the
  // new frame count and game time.
  void Frame(int32_t step = 16) {
    clock.frameDelta = step;
    clock.gameClock += step;
    ++clock.frameCount;
    cm->Run();
  }
  // Returns the 1-based frame in which the clock's terminating flag became set, or -1 after
  // `limit` frames without it. The flag is only checked between whole frames.
  int FramesUntilTerminate(int limit) {
    for (int f = 1; f <= limit; ++f) {
      Frame();
      if (clock.terminating) return f;
    }
    return -1;
  }
  // The variable must exist: FindItem's result is used at once.
  int32_t Int(const char* name) { return vars.FindItem(name)->Value().AsInt(); }
  std::string Str(const char* name) { return vars.FindItem(name)->Value().AsStr(); }
  // Flushes and rewinds first, so each call returns everything written to the file so far, not
  // just the newest part.
  static std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, f))
      s.append(buf, n);
    return s;
  }
  std::string TraceText() { return Contents(traceFile); }
  std::string MessageText() { return Contents(messageFile); }
};

// Adds a VarNew with name, type byte, initial expression and scope byte. The tests pass type 4 for
// the variables that hold strings.
PageBuilder& Var(PageBuilder& b, const char* name, const char* init, int type = 1, int scope = 0) {
  return b.Add("VarNew",
               {S(name), B(static_cast<uint8_t>(type)), E(init), B(static_cast<uint8_t>(scope))});
}

// Commands 0 and 1 are the VarNews. While's 6 is the command after the loop and WhileLoop's 3 goes
// back to While. Three passes add 0, 1 and 2, giving 3, all within frame 1.
TEST(Interpreter, LoopsRunWithinOneFrame) {
  Title t;
  PageBuilder p("main.ksb");
  Var(p, "total", "0");
  Var(p, "i", "0");
  p.Add("WhileInit", {E("i = 0")})               // 2
      .Add("While", {E("i < 3"), I(6)})          // 3
      .Add("Calc", {E("total = total + i")}, 1)  // 4
      .Add("WhileLoop", {E("i = i + 1"), I(3)})  // 5
      .Add("Terminate", {});                     // 6
  t.Page("main.ksb", p);
  t.Start("main.ksb");
  EXPECT_EQ(t.FramesUntilTerminate(5), 1);
  EXPECT_EQ(t.Int("total"), 3);
}

// 62 frames give 992 ms and 63 give 1008, so the wait ends in frame 63. The Calc and Terminate run
// in frame 64, which is also the frame count the Calc reads.
TEST(Interpreter, WaitOf1000At16MsEndsAfter63Frames) {
  Title t;
  PageBuilder p("main.ksb");
  Var(p, "f", "0");
  p.Add("Wait", {E(""), E("1000"), E("")})
      .Add("Calc", {E("f = @UpdateCount")})
      .Add("Terminate", {});
  t.Page("main.ksb", p);
  t.Start("main.ksb");
  EXPECT_EQ(t.FramesUntilTerminate(200), 64);
  EXPECT_EQ(t.Int("f"), 64);
}

// A fresh title per case; only one branch sets r, and the indent-0 Calc after the chain appends
// "!" in every case.
TEST(Interpreter, IfElseifElseChains) {
  struct Case {
    int x;
    const char* want;
  } cases[] = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
  for (const auto& c : cases) {
    Title t;
    PageBuilder p("main.ksb");
    Var(p, "x", std::to_string(c.x).c_str());
    Var(p, "r", "\"\"", 4);
    p.Add("If", {E("x == 1")})
        .Add("Calc", {E("r = \"a\"")}, 1)
        .Add("Elseif", {E("x == 2")})
        .Add("Calc", {E("r = \"b\"")}, 1)
        .Add("Elseif", {E("x == 3")})
        .Add("Calc", {E("r = \"c\"")}, 1)
        .Add("Else", {})
        .Add("Calc", {E("r = \"d\"")}, 1)
        .Add("Calc", {E("r = r ++ \"!\"")})
        .Add("Terminate", {});
    t.Page("main.ksb", p);
    t.Start("main.ksb");
    t.FramesUntilTerminate(3);
    EXPECT_EQ(t.Str("r"), std::string(c.want) + "!") << c.x;
  }
}

// Call's fields are page, start index, result variable, condition and arguments. In sub the result
// is "1" + "abc" + ParamCount 2 + StackCount 1, giving "1abc21", and the depth is back to 0 after
// the return.
TEST(Interpreter, CallPassesArgumentsAndReturnsAResult) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "r", "\"\"", 4);
  main.Add("Call", {S("sub.ksb"), I(0), S("r"), E("TRUE"), L({"1", "\"abc\""})})
      .Add("Terminate", {});
  PageBuilder sub("sub.ksb");
  sub.Add("Calc", {E("@Result = @ParamStr[0] ++ @ParamStr[1] ++ @ParamCount ++ @StackCount")});
  sub.Page().SetReturnType(4);
  t.Page("main.ksb", main);
  t.Page("sub.ksb", sub);
  t.Start("main.ksb");
  EXPECT_EQ(t.FramesUntilTerminate(3), 1);
  EXPECT_EQ(t.Str("r"), "1abc21");
  EXPECT_EQ(t.cm->Depth(), 0u);
}

// Index 2 of other.ksb is the Calc after the label, so "v = 1" is skipped: v goes from 0 to 10,
// and main's "v = 99" never runs. The label itself sits at index 1.
TEST(Interpreter, JumpToALabelOfAnotherPage) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "v", "0");
  main.Add("Jump", {S("other.ksb"), I(2), E("TRUE")}).Add("Calc", {E("v = 99")});
  PageBuilder other("other.ksb");
  other.Add("Calc", {E("v = 1")})
      .Add("Label", {S("here")})
      .Add("Calc", {E("v = v + 10")})
      .Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Page("other.ksb", other);
  t.Start("main.ksb");
  t.FramesUntilTerminate(3);
  EXPECT_EQ(t.Int("v"), 10);
  EXPECT_EQ(other.Page().FindLabel("here"), 1);
}

// The two frames show that v stays 5: the exit before "v = 6" is not undone in a later frame.
TEST(Interpreter, FalseOrEmptyConditionsDoNotJump) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "v", "0");
  main.Add("Jump", {S("main.ksb"), I(0), E("")})  // empty: no jump
      .Add("Jump", {S("main.ksb"), I(0), E("FALSE")})
      .Add("Jump", {S("missing.ksb"), I(0), E("TRUE")})  // no such page: skipped
      .Add("Exit", {E("")})
      .Add("Calc", {E("v = 5")})
      .Add("Exit", {E("TRUE")})
      .Add("Calc", {E("v = 6")});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.Frame();
  t.Frame();
  EXPECT_EQ(t.Int("v"), 5);
}

// Command 1 has RunOn 0, so frame 1 stops after it. Frame 2 runs command 2 and reaches the Wait at
// index 3, whose TRUE condition keeps it there.
TEST(Interpreter, RunOnZeroYieldsAndAStayingCommandEndsTheFrame) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "n", "0");
  main.Add("Calc", {E("n = n + 1")}, 0, 0)  // yields after it
      .Add("Calc", {E("n = n + 1")})
      .Add("Wait", {E("TRUE"), E(""), E("")}, 0, 1);  // waits for ever, RunOn 1 in the file
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.Frame();
  EXPECT_EQ(t.Int("n"), 1);
  t.Frame();
  EXPECT_EQ(t.Int("n"), 2);
  for (int i = 0; i < 5; ++i)
    t.Frame();  // never spins inside one frame
  EXPECT_EQ(t.cm->CommandIndex(), 3);
}

// ".kss" handler names run the ".ksb" page of that name; ":second" starts at that label. The log
// reads "m", then "h" plus the parameter "x", then "2" as the first handler runs on past the
// label, then "2" from the second.
TEST(Interpreter, EventsNestAndReturn) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "log", "\"\"", 4);
  main.Add("Calc", {E("log = log ++ \"m\"")}).Add("Wait", {E("TRUE"), E(""), E("")});
  PageBuilder handler("h.ksb");
  handler.Add("Calc", {E("log = log ++ \"h\" ++ @ParamStr[0]")})
      .Add("Label", {S("second")})
      .Add("Calc", {E("log = log ++ \"2\"")});
  t.Page("main.ksb", main);
  t.Page("h.ksb", handler);
  t.Start("main.ksb");
  t.Frame();
  EXPECT_EQ(t.Str("log"), "m");
  t.events.Post({"h.kss", {"x"}, 0, 0});
  t.events.Post({"h.kss:second", {}, 0, 0});
  t.Frame();
  // Both handlers run between main-script commands in the same frame; the first one's
  // record is removed when it returns.
  EXPECT_EQ(t.Str("log"), "mhx22");
  EXPECT_EQ(t.events.Size(), 0u);
  EXPECT_EQ(t.cm->RunState(), TCallMan::kMain);
}

// "gone" has no page and "bad" cannot be read; both are dropped and noted in the trace, and only
// good's 100 is added to main's 1.
TEST(Interpreter, AHandlerThatCannotRunIsDropped) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "n", "0");
  main.Add("Calc", {E("n = n + 1")}).Add("Wait", {E("TRUE"), E(""), E("")});
  PageBuilder h("good.ksb");
  h.Add("Calc", {E("n = n + 100")});
  t.Page("main.ksb", main);
  t.Page("good.ksb", h);
  t.dir.Write("bad.ksb", "\x6e\x00\x00");  // damaged
  t.Start("main.ksb");
  t.events.Post({"gone.kss", {}, 0, 0});
  t.events.Post({"bad.kss", {}, 0, 0});
  t.events.Post({"good.kss", {}, 0, 0});
  t.Frame();
  t.Frame();
  EXPECT_EQ(t.Int("n"), 101);
  EXPECT_NE(t.TraceText().find("event dropped"), std::string::npos);
}

TEST(Interpreter, ErrorsAreTracedAndSkipped) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "n", "0");
  main.Add("VarNew", {S(""), B(1), E("0"), B(0)})  // "変数名がありません" after advancing
      .Add("Calc", {E("n = 7")})
      .Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  EXPECT_EQ(t.FramesUntilTerminate(2), 1);
  EXPECT_EQ(t.Int("n"), 7);
  const std::string trace = t.TraceText();
  EXPECT_NE(trace.find("00000010 : main.ksb(1)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("ERROR main.ksb(2): 変数名がありません"), std::string::npos) << trace;
}

// The scope-3 variable made beforehand keeps 42 through its VarNew, while the scope-0 one is set
// back to the VarNew's initial 1.
TEST(Interpreter, VarNewKeepsStatusVariablesAndReassignsGlobals) {
  Title t;
  auto& st = t.vars.NewVariable("kept", 1, 3);
  st.Value().SetInt(42);
  auto& gl = t.vars.NewVariable("again", 1, 0);
  gl.Value().SetInt(42);
  PageBuilder main("main.ksb");
  Var(main, "kept", "1", 1, 3);
  Var(main, "again", "1", 1, 0);
  main.Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.FramesUntilTerminate(2);
  EXPECT_EQ(t.Int("kept"), 42);
  EXPECT_EQ(t.Int("again"), 1);
}

// Twelve pages are reached in all (main and p0 to p10), but only ten stay cached, with the running
// page in slot 0.
TEST(Interpreter, PageCacheKeepsTenMostRecent) {
  Title t;
  PageBuilder main("main.ksb");
  for (int i = 0; i < 11; ++i) {
    PageBuilder p("p" + std::to_string(i) + ".ksb");
    p.Add("Calc", {E("")});
    t.Page("p" + std::to_string(i) + ".ksb", p);
    main.Add("Call", {S("p" + std::to_string(i) + ".ksb"), I(0), S(""), E("TRUE"), L({})});
  }
  main.Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.FramesUntilTerminate(2);
  EXPECT_EQ(t.cm->PageCount(), 10u);
  EXPECT_EQ(t.cm->CachedPage(0).Name(), "main.ksb");  // the current page stays
}

// GameSave only records the request in `pending` and ends the frame's run, so GameLoad is not
// reached until frame 2.
TEST(Interpreter, GameSaveAndLoadRequestsWaitForTheFrameEnd) {
  Title t;
  PageBuilder main("main.ksb");
  main.Add("GameSave", {E("3"), S("resume.ksb"), I(5), E("\"caption\"")})
      .Add("GameLoad", {E("2")})
      .Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.Frame();
  EXPECT_EQ(t.pending.save, 3);
  EXPECT_EQ(t.pending.savePage, "resume.ksb");
  EXPECT_EQ(t.pending.savePosition, 5);
  EXPECT_EQ(t.pending.saveCaption, "caption");
  EXPECT_EQ(t.pending.load, -1);  // GameSave ends the frame's run
  t.Frame();
  EXPECT_EQ(t.pending.load, 2);
}

// The text after the last colon is a label only when that colon follows the last backslash; any
// extension is replaced by ".ksb" and a name without one gets it added.
TEST(HandlerName, SplitsLabelAndReplacesTheExtension) {
  struct Case {
    const char* in;
    const char* page;
    const char* label;
  } cases[] = {
      {"ev.kss", "ev.ksb", ""},
      {"ev.kss:top", "ev.ksb", "top"},
      {"sub\\ev.k:x", "sub\\ev.ksb", "x"},
      {"noext", "noext.ksb", ""},
      {"noext:lab", "noext.ksb", "lab"},
      {"a:b\\c.kss", "a:b\\c.ksb", ""},  // a colon before the last separator is no label
  };
  for (const auto& c : cases) {
    auto n = SplitHandlerName(c.in);
    EXPECT_EQ(n.page, c.page) << c.in;
    EXPECT_EQ(n.label, c.label) << c.in;
  }
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// Each pass runs Label, Calc and Jump (to index 1, the label), three commands, so a 3000-command
// budget allows about 1000 increments before the frame is cut; the check only asks for more than
// 900.
TEST(Interpreter, RunawayScriptsAreCutShort) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "n", "0");
  main.Add("Label", {S("top")})
      .Add("Calc", {E("n = n + 1")})
      .Add("Jump", {S("main.ksb"), I(1), E("TRUE")});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.cm->SetFrameBudget(3000);
  t.Frame();
  EXPECT_NE(t.TraceText().find("more than 3000 commands in one frame"), std::string::npos);
  const int32_t afterOne = t.Int("n");
  EXPECT_GT(afterOne, 900);
  t.Frame();  // the next frame goes on
  EXPECT_GT(t.Int("n"), afterOne);
}

// Each Call re-enters main at index 1, the Calc, so n counts the first run plus 10000 calls,
// giving 10001.
TEST(Interpreter, EndlessRecursionStopsAtTheDepthLimit) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "n", "0");
  main.Add("Calc", {E("n = n + 1")}).Add("Call", {S("main.ksb"), I(1), S(""), E("TRUE"), L({})});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  t.Frame();
  // The call that would pass the limit is skipped, and the calls unwind one by one.
  EXPECT_NE(t.TraceText().find("call depth above 10000"), std::string::npos);
  EXPECT_EQ(t.cm->Depth(), 0u);
  EXPECT_EQ(t.Int("n"), 10001);  // the first run and one per call
}

// Reset clears the game variables, so g is gone, then starts second.ksb at index 1, past the
// VarNew that would create seen.
TEST(Interpreter, ResetAndPCResetRestart) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "g", "5");
  main.Add("Reset", {S("second.ksb"), I(1), B(0)});
  PageBuilder second("second.ksb");
  Var(second, "seen", "0");
  second.Add("Calc", {E("seen = 1")}).Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Page("second.ksb", second);
  t.Start("main.ksb");
  t.FramesUntilTerminate(3);
  EXPECT_EQ(t.vars.FindItem("g"), nullptr);     // game variables cleared
  EXPECT_EQ(t.vars.FindItem("seen"), nullptr);  // index 1 skipped its VarNew
}

// The handler's PCReset does not stop the handler: its Calc still logs "h". When it returns, main
// resumes in after.ksb instead of the Wait.
TEST(Interpreter, PCResetInsideAHandlerRewritesTheInterruptedPosition) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "log", "\"\"", 4);
  main.Add("Wait", {E("TRUE"), E(""), E("")});
  PageBuilder h("h.ksb");
  h.Add("PCReset", {S("after.ksb"), I(0), B(0)}).Add("Calc", {E("log = log ++ \"h\"")});
  PageBuilder after("after.ksb");
  after.Add("Calc", {E("log = log ++ \"a\"")}).Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Page("h.ksb", h);
  t.Page("after.ksb", after);
  t.Start("main.ksb");
  t.Frame();
  t.events.Post({"h.kss", {}, 0, 0});
  t.FramesUntilTerminate(3);
  // The handler finishes, then returns to the reset target instead of the Wait.
  EXPECT_EQ(t.Str("log"), "ha");
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// 32 ms is two 16 ms frames. Inside inner the stack count is 2 (outer below it); back in outer it
// is 1.
TEST(Interpreter, AHandlerThatWaitsLetsLaterEventsNestInsideIt) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "log", "\"\"", 4);
  main.Add("Wait", {E("TRUE"), E(""), E("")}).Add("Calc", {E("log = log ++ \"M\"")});
  PageBuilder outer("outer.ksb");
  outer.Add("Calc", {E("log = log ++ \"o\"")})
      .Add("Wait", {E(""), E("32"), E("")})
      .Add("Calc", {E("log = log ++ \"O\" ++ @StackCount")});
  PageBuilder inner("inner.ksb");
  inner.Add("Calc", {E("log = log ++ \"i\" ++ @StackCount")});
  t.Page("main.ksb", main);
  t.Page("outer.ksb", outer);
  t.Page("inner.ksb", inner);
  t.Start("main.ksb");
  t.Frame();
  t.events.Post({"outer.kss", {}, 0, 0});
  t.Frame();  // outer starts and waits: the frame ends inside the handler
  EXPECT_EQ(t.Str("log"), "o");
  EXPECT_EQ(t.cm->RunState(), TCallMan::kDispatch);
  t.events.Post({"inner.kss", {}, 0, 0});
  t.Frame();  // inner runs nested on top of the waiting outer handler
  EXPECT_EQ(t.Str("log"), "oi2");
  for (int i = 0; i < 4; ++i) t.Frame();
  EXPECT_EQ(t.Str("log"), "oi2O1");  // outer resumed and returned; main keeps waiting
  EXPECT_EQ(t.cm->RunState(), TCallMan::kMain);
  EXPECT_EQ(t.events.Size(), 0u);
}

// Each run has its own factory: a command registered in one is not in the other.
TEST(Interpreter, TwoFactoriesInOneProcessMakeDifferentCommands) {
  // A default-built factory, as the bare case below uses.
  CommandFactory bare;  // holds no command
  const CommandFactory full = test::ScriptCommands();
  EXPECT_FALSE(bare.Has(kCmdCalc));
  EXPECT_TRUE(full.Has(kCmdCalc));
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "bare");
    Title t;
    // Replaced before Start, which is when the interpreter takes the factory.
    t.commands = registered ? test::ScriptCommands() : CommandFactory();
    t.vars.NewVariable("v", kTypeInt, 0);
    PageBuilder p("main.ksb");
    p.Add("Calc", {E("v = 5")});
    t.Page("main.ksb", p);
    t.Start("main.ksb");
    t.Frame();
    EXPECT_EQ(t.Int("v"), registered ? 5 : 0);
    EXPECT_EQ(t.MessageText().empty(), registered);
  }
}

// The Jump has RunOn 0, so each frame runs the page once: two ClrHist commands a frame for three
// frames give six trace notes, but the player message names each command only once.
TEST(Interpreter, MissingCommandsAreNamedOncePerCommand) {
  Title t;
  PageBuilder p("main.ksb");
  p.Add("ClrHist", {})     // line 1
      .Add("ClrRead", {})  // line 2
      .Add("ClrHist", {})  // line 3
      .Add("Jump", {S("main.ksb"), I(0), E("TRUE")}, 0, 0);  // again, next frame
  t.Page("main.ksb", p);
  t.Start("main.ksb");
  for (int i = 0; i < 3; ++i)
    t.Frame();
  EXPECT_EQ(t.MessageText(),
            "kova: main.ksb(1): ClrHist is not available yet\n"
            "kova: main.ksb(2): ClrRead is not available yet\n");
  // The trace still notes every one met.
  const std::string trace = t.TraceText();
  size_t notes = 0;
  for (size_t at = trace.find("ClrHist: not available yet"); at != std::string::npos;
       at = trace.find("ClrHist: not available yet", at + 1))
    ++notes;
  EXPECT_EQ(notes, 6u);  // twice a frame, three frames
}

// A page older than the player reads, reached while the title runs, stops the player: the
// command that reached it does not go on, and the user is told to rebuild.
TEST(Interpreter, ATooOldPageReachedWhileRunningStopsThePlayer) {
  // Version 102 is below what the player reads. In every case "after" stays 0: neither main's next
  // Calc nor old's Calc runs.
  const struct {
    const char* how;
    std::function<void(PageBuilder&)> reach;
    bool byEvent;
  } cases[] = {
      {"Call", [](PageBuilder& p) { p.Add("Call", {S("old.ksb"), I(0), S(""), E("TRUE"), L({})}); },
       false},
      {"Jump", [](PageBuilder& p) { p.Add("Jump", {S("old.ksb"), I(0), E("TRUE")}); }, false},
      {"handler", [](PageBuilder& p) { p.Add("Wait", {E("TRUE"), E(""), E("")}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Title t;
    PageBuilder main("main.ksb");
    Var(main, "after", "0");
    c.reach(main);
    main.Add("Calc", {E("after = 1")});
    PageBuilder old("old.ksb", 102);
    old.Add("Calc", {E("after = 2")});
    t.Page("main.ksb", main);
    t.Page("old.ksb", old);
    t.Start("main.ksb");
    if (c.byEvent) {
      t.Frame();
      t.events.Post({"old.kss", {}, 0, 0});
    }
    t.Frame();
    EXPECT_TRUE(t.clock.terminating);
    EXPECT_TRUE(t.messages.Stopped());
    EXPECT_EQ(t.MessageText(), "kova: old.ksb\nリビルドしてください\n");
    EXPECT_EQ(t.Int("after"), 0);
  }
}

// A page whose expressions use codes a newer tool wrote still loads and runs; only those
// expressions fail.
TEST(Interpreter, UnknownExpressionCodesFailOnlyTheirExpression) {
  // Writes an expression's stored bytes by hand with the given operation code; `func` -1 leaves
  // out the function byte. The parser is bypassed because it would not write these codes.
  auto stored = [](uint8_t code, int func) {
    ByteWriter w;
    w.U32(1);
    w.U8(code);
    w.LpString("v");
    w.U32(0);
    if (func >= 0) w.U8(static_cast<uint8_t>(func));
    return FieldValue(test::Stored(w.Data()));
  };
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "v", "1");
  // The two bad expressions fail alone; v = 1 + 10 + 100 = 111.
  main.Add("Calc", {stored(42, -1)})       // no such operation
      .Add("Calc", {E("v = v + 10")})
      .Add("Calc", {stored(kOpCall, 200)})  // no such function
      .Add("Calc", {E("v = v + 100")})
      .Add("Terminate", {});
  t.Page("main.ksb", main);
  t.Start("main.ksb");
  EXPECT_EQ(t.FramesUntilTerminate(3), 1);
  EXPECT_EQ(t.Int("v"), 111);
}

// Inside sub the stack count is 1. DeleteStack(-1) and (1) are out of range and return 0, while
// (0) removes main's frame and returns 1. The frame's auto-disposed m is freed, s moves down to
// owner 0, and the return has no frame to go back to, so "back = 1" never runs.
TEST(Interpreter, DeleteStackRemovesAFrameAndMovesOwnersDown) {
  Title t;
  PageBuilder main("main.ksb");
  Var(main, "m", "1", 1, 1);  // auto-disposed, owned by depth 0
  for (const char* g : {"r", "before", "after", "low", "high", "back"})
    Var(main, g, "-1");
  main.Add("Call", {S("sub.ksb"), I(0), S(""), E("TRUE"), L({})})
      .Add("Calc", {E("back = 1")});
  PageBuilder sub("sub.ksb");
  Var(sub, "s", "2", 1, 1);  // owned by depth 1
  sub.Add("Calc", {E("before = @StackCount")})
      .Add("Calc", {E("low = DeleteStack(-1)")})
      .Add("Calc", {E("high = DeleteStack(1)")})  // the depth itself is no frame
      .Add("Calc", {E("r = DeleteStack(0)")})
      .Add("Calc", {E("after = @StackCount")});
  t.Page("main.ksb", main);
  t.Page("sub.ksb", sub);
  t.Start("main.ksb");
  t.Frame();
  EXPECT_EQ(t.Int("before"), 1);
  EXPECT_EQ(t.Int("low"), 0);
  EXPECT_EQ(t.Int("high"), 0);
  EXPECT_EQ(t.Int("r"), 1);
  EXPECT_EQ(t.Int("after"), 0);
  EXPECT_FALSE(t.vars.FindItem("m"));  // freed with depth 0
  ASSERT_TRUE(t.vars.FindItem("s"));
  EXPECT_EQ(t.vars.FindItem("s")->owner, 0);  // moved down from depth 1
  EXPECT_EQ(t.vars.CurrentScope(), 0);
  EXPECT_EQ(t.Int("back"), -1);  // the frame to return to is gone
}

// ---- The interpreter's part of a game save ----

SaveHeader SaveVersion(int32_t version, std::string resumePage = {}, int32_t position = 0) {
  SaveHeader h;
  h.version = version;
  h.resumePage = std::move(resumePage);
  h.resumePosition = position;
  return h;
}

// An interpreter record without a page, frames or state, up to its event nesting counter.
Bytes BareRecord(std::optional<int32_t> levelCount) {
  ByteWriter w;
  w.LpString("");
  w.I32(0);
  w.U8(0);
  w.U8(0);
  w.I32(0);
  w.LpString("");
  w.U32(0);
  // The spare frame: page, index, flags, result variable, arguments, sender, state, result.
  w.LpString("");
  w.I32(0);
  w.U8(0);
  w.U8(0);
  w.LpString("");
  w.U32(0);
  w.LpString("");
  w.I32(0);
  w.U8(0);
  w.U32(0);  // no frames
  if (levelCount) w.I32(*levelCount);
  return w.Take();
}

// Version 115 does not read the counter and gives 2; version 116 reads the stored 5. Each test
// checks that the reader stopped exactly at the end.
TEST(InterpreterSave, TheEventNestingCounterIsReadFromVersion116On) {
  const Bytes old = BareRecord(std::nullopt);
  ByteReader r115(old, "save");
  EXPECT_EQ(TCallMan::ReadRecord(r115, 115).levelCount, 2);
  EXPECT_TRUE(r115.AtEnd());
  const Bytes current = BareRecord(5);
  ByteReader r116(current, "save");
  EXPECT_EQ(TCallMan::ReadRecord(r116, 116).levelCount, 5);
  EXPECT_TRUE(r116.AtEnd());
  // A counter the stack could never reach is a damaged record.
  for (int32_t bad : {1, -7, 20000}) {
    const Bytes b = BareRecord(bad);
    ByteReader r(b, "save");
    EXPECT_THROW(TCallMan::ReadRecord(r, 134), FormatError) << bad;
  }
}

// main waits 200 ms, then notes "after"; resume.ksb notes "r0" and "r1".
struct WaitingTitle : Title {
  // Frame 1 starts the Wait and five frames pass in all, so 80 ms have gone by if frame 1's 16 ms
  // counts.
  WaitingTitle() {
    PageBuilder main("main.ksb");
    Var(main, "log", "\"\"", 4);
    main.Add("Wait", {E(""), E("200"), E("")})
        .Add("Calc", {E("log = log ++ \" after\"")})
        .Add("Terminate", {});
    Page("main.ksb", main);
    PageBuilder resume("resume.ksb");
    resume.Add("Calc", {E("log = log ++ \" r0\"")}).Add("Calc", {E("log = log ++ \" r1\"")});
    Page("resume.ksb", resume);
    Start("main.ksb");
    for (int f = 0; f < 5; ++f)
      Frame();  // the Wait has 200 - 4 x 16 = 136 ms left
  }
  // Only the interpreter's own record; variables are not part of it.
  Bytes Save() const {
    ByteWriter w;
    cm->SaveToStream(w);
    return w.Take();
  }
  // A fresh interpreter over the same title, then the saved one in its place.
  void Load(const Bytes& saved, const SaveHeader& header) {
    Start("main.ksb");
    vars.FindItem("log")->Value().SetStr("");
    ByteReader r(saved, "save");
    cm->AdoptSave(cm->ParseSave(r, header));
    EXPECT_TRUE(r.AtEnd());
  }
};

// 8 frames give 128 ms, short of 136; the ninth gives 144.
TEST(InterpreterSave, ALoadGoesOnInTheCommandItWasWaitingIn) {
  WaitingTitle t;
  const Bytes saved = t.Save();
  t.Load(saved, SaveVersion(134));
  // 136 ms left at 16 ms a frame: the ninth frame ends the wait.
  EXPECT_EQ(t.FramesUntilTerminate(20), 9);
  EXPECT_EQ(t.Str("log"), " after");
}

// Frame 1 runs resume.ksb from command 1 (only " r1"). The wait then needs nine more frames, so
// Terminate comes in frame 10.
TEST(InterpreterSave, TheResumePageRunsFromItsPositionThenTheSavedPositionGoesOn) {
  WaitingTitle t;
  const Bytes saved = t.Save();
  t.Load(saved, SaveVersion(134, "resume.ksb", 1));
  // The resume page from command 1 in the first frame; the saved position ended its turn, so
  // the wait goes on from the next frame with the 136 ms it had left (nine frames).
  EXPECT_EQ(t.FramesUntilTerminate(20), 10);
  EXPECT_EQ(t.Str("log"), " r1 after");
}

// Every shorter prefix of the record must throw FormatError, and a resume page that does not exist
// throws Error. Saving again afterwards must give the very same bytes, so no failed parse changed
// the interpreter.
TEST(InterpreterSave, ADamagedRecordOrAMissingPageLeavesTheInterpreterAsItWas) {
  WaitingTitle t;
  Bytes saved = t.Save();
  const Bytes whole = saved;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    saved.assign(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    ByteReader r(saved, "save");
    EXPECT_THROW(t.cm->ParseSave(r, SaveVersion(134)), FormatError) << cut;
  }
  ByteReader r(whole, "save");
  EXPECT_THROW(t.cm->ParseSave(r, SaveVersion(134, "missing.ksb")), Error);
  ByteWriter after;
  t.cm->SaveToStream(after);
  EXPECT_EQ(after.Data(), whole);
}

}  // namespace
}  // namespace kova
