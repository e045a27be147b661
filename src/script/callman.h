// The interpreter: runs pages one frame at a time. A waiting command keeps its index and runs
// again next frame; scene events start handler pages between commands, nesting on the call
// stack.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/lists.h"
#include "expr/params.h"
#include "expr/sysfunc.h"
#include "expr/tables.h"
#include "script/page.h"
#include "script/save_parts.h"

namespace kova {

class TVrFileManager;
struct TitleDiscInfo;

// One queued scene event: the handler to run, its arguments and the object that sent it.
// Objects are named by id, checked against the scene on use.
struct QueuedEvent {
  std::string handler;
  std::vector<std::string> args;
  uint32_t sender = 0;
  int32_t level = 0;  // 0: pending; otherwise the nesting level of its running handler
  uint8_t code = 0;   // property code of the handler that posted it (duplicate checks, saves)
};

// The scene's event queue as the interpreter sees it.
class EventQueue {
 public:
  virtual ~EventQueue() = default;
  virtual QueuedEvent* FirstPending() = 0;
  virtual void RemoveLevel(int32_t level) = 0;
  virtual void RemoveRunning() = 0;
  virtual void Remove(const QueuedEvent& e) = 0;
  virtual void Clear() = 0;
  // The interpreter runs the record's handler at that nesting level.
  virtual void Start(QueuedEvent& e, int32_t level) { e.level = level; }
};

// A plain queue for titles without a scene, and for tests.
class SimpleEventQueue : public EventQueue {
 public:
  void Post(QueuedEvent e) { events_.push_back(std::move(e)); }
  QueuedEvent* FirstPending() override;
  void RemoveLevel(int32_t level) override;
  void RemoveRunning() override;
  void Remove(const QueuedEvent& e) override;
  void Clear() override { events_.clear(); }
  size_t Size() const { return events_.size(); }

 private:
  std::list<QueuedEvent> events_;
};

// What the interpreter asks of the scene; without a scene every object is unknown.
class SceneLink {
 public:
  virtual ~SceneLink() = default;
  virtual std::string ObjectName(uint32_t id) { return {}; }
  virtual uint32_t FindObject(std::string_view name) { return 0; }
  virtual void Reset() {}
};

// The shell's values that scripts read: play time and the frame.
struct ShellClock {
  int32_t gameClock = 0;
  int32_t frameDelta = 0;
  int32_t frameCount = 0;
  bool terminating = false;
};

// The command trace: "%.8x : PAGE(LINE)" per command, events and errors.
class Trace {
 public:
  explicit Trace(std::FILE* out = nullptr) : out_(out) {}
  bool On() const { return out_ != nullptr; }
  // Checked here, so a run without a trace pays no call for each command.
  void Command(int32_t clock, const std::string& page, int32_t line, const void* cmd) {
    if (out_ && cmd != last_) WriteCommand(clock, page, line, cmd);
  }
  void Event(int32_t clock, const std::string& page, int32_t line);
  void Error(int32_t clock, const std::string& page, int32_t line, const std::string& message);
  void Note(int32_t clock, const std::string& text);

 private:
  void WriteCommand(int32_t clock, const std::string& page, int32_t line, const void* cmd);

  std::FILE* out_;
  const void* last_ = nullptr;
};

// What the player tells its user while a title runs: standard error in the player, any file in
// tests. A command the player does not have yet is named once per command code.
class PlayerMessages {
 public:
  explicit PlayerMessages(std::FILE* out = stderr) : out_(out) {}
  // "kova: PAGE(LINE): NAME is not available yet", the first time the code is met.
  void Unavailable(const CommandInfo& info, const std::string& page, int32_t line);
  // A failure that ends the run; said once.
  void Stop(const std::string& message);
  bool Stopped() const { return stopped_; }

 private:
  std::FILE* out_;
  std::bitset<kCommandCodes> named_;
  bool stopped_ = false;
};

// Requests the project carries out at the end of the frame.
struct PendingRequests {
  int32_t load = -1;
  int32_t save = -1;
  std::string savePage, saveCaption;
  int32_t savePosition = 0;
};

struct TStack {
  std::string pageName;
  int32_t index = 0;
  bool entered = false;
  std::string resultVar;
  TArrayString args;
  uint32_t sender = 0;
  bool runOn = false;
  std::unique_ptr<Bytes> state;
  std::unique_ptr<TCustomParam> result;
};

// A call frame as a game save holds it: the sender by name, resolved when the save takes effect.
struct SavedFrame {
  TStack frame;
  std::string senderName;
};

// The interpreter's record of a game save, read and checked but not in effect yet. The pages it
// runs in are loaded afresh, the entered command's state already read into its page.
struct SavedInterpreter {
  std::string pageName;         // empty: the save held no page
  std::unique_ptr<TPage> page;  // loaded by ParseSave
  int32_t index = 0;
  bool runOn = false, entered = false;
  int32_t runState = 0;
  std::string senderName;
  TArrayString args;
  std::vector<SavedFrame> frames;  // from the bottom up
  int32_t levelCount = 2;
  // Where the game resumes first (returning to the saved position when that page ends).
  std::unique_ptr<TPage> resumePage;
  int32_t resumePosition = 0;
};

class TCallMan {
 public:
  static constexpr int kMaxPages = 10;
  static constexpr size_t kMaxDepth = 10000;
  static constexpr int64_t kFrameBudget = 10000000;
  enum RunStateCode : int32_t { kMain = 0, kHandler = 1, kDispatch = 2, kNested = 3 };

  struct Host {
    TParamCollection& vars;
    TSysFuncMan& funcs;
    TVrFileManager& files;
    EventQueue& events;
    SceneLink& scene;
    ShellClock& clock;
    const TitleDiscInfo& disc;
    PendingRequests& pending;
    Trace& trace;
    const CommandFactory& commands;
    PlayerMessages& messages;
    // The tables whose game part Reset clears; none in players without tables.
    TDBManager* tables = nullptr;
  };

  explicit TCallMan(Host host);
  ~TCallMan();

  TPage* Restart(const std::string& page);
  void Run();
  // A page from the cache, loading it when needed. A page too old to run stops the player (the
  // message goes to the host's messages) and the error is passed on.
  TPage& GetPage(const std::string& name, bool makeCurrent);

  // Evaluates an expression field; nothing when it gives no value.
  const TCustomParam* Eval(const PageExpr& e);
  bool Condition(const PageExpr& e);  // no value or true
  bool IsTrue(const PageExpr& e);     // a value that is true
  bool EnsureFile(const std::string& name);

  int ArgCount() const { return args_.Count(); }
  std::string Arg(int i) const { return i >= 0 && i < args_.Count() ? args_.Get(i) : ""; }
  std::string SenderName();
  TCustomParam* TopResult() const;
  size_t Depth() const { return stack_.size(); }

  // Pushes a call frame; false (and a trace line) past the depth limit.
  bool PushFrame(std::unique_ptr<TStack> frame);
  const TStack& Frame(size_t i) const { return *stack_[i]; }
  // Index of the first frame a handler pushed (the bottom of the handler part of the stack),
  // -1 when no handler runs.
  int32_t FirstHandlerFrame() const;
  // Makes frame `i` resume at `index` of `page` afresh: its command state, result variable and
  // arguments are dropped.
  void RedirectFrame(size_t i, const std::string& page, int32_t index);
  // Removes frame `depth` (0 is the bottom): the variables that depth owns are freed, those of
  // deeper levels move one level down. False when there is no such frame.
  bool DeleteFrame(int32_t depth);
  // Cancels the commands that the frames of the main script were waiting in, topmost first.
  void AbortInterruptedCommands();
  void SetArgs(TArrayString a) { args_ = std::move(a); }
  const TArrayString& Args() const { return args_; }
  uint32_t Sender() const { return sender_; }
  // Whether the interpreter goes on with the next command this frame; EndTurn stops it.
  bool RunsOn() const { return runOn_; }
  void EndTurn() { runOn_ = false; }
  void ClearStack();
  TPage* CurrentPage() const { return page_; }
  int32_t CommandIndex() const { return index_; }
  int32_t RunState() const { return runState_; }
  Host& H() { return host_; }
  // The loaded pages, most recently used first.
  size_t PageCount() const { return pages_.size(); }
  const TPage& CachedPage(size_t i) const { return *pages_[i]; }

  void Note(const std::string& text) { host_.trace.Note(host_.clock.gameClock, text); }
  // Commands one frame may run before the frame is cut short (runaway scripts).
  void SetFrameBudget(int64_t n) { frameBudget_ = n; }

  // Whether the command running now holds events back.
  bool EventsBlocked() const;

  // ---- Game saves ----
  void SaveToStream(ByteWriter& w) const;
  // Reads the interpreter's record; nothing here changes. Throws FormatError for a damaged
  // record and Error for a page that cannot be loaded.
  SavedInterpreter ParseSave(ByteReader& r, const SaveHeader& header) const;
  // The record up to the entered command's state, which only its page can read; no page is
  // loaded (tools that inspect saves).
  static SavedInterpreter ReadRecord(ByteReader& r, int version);
  // Makes a parsed record the running state; cannot fail.
  void AdoptSave(SavedInterpreter saved);

 private:
  // What one step did: ran a command and goes on; ended the turn; returned from a handler to
  // the main script; returned inside a handler (to a frame a handler pushed).
  enum class StepResult { kContinue, kEndsTurn, kReturnedToMain, kReturnedInHandler };
  struct OneResult {
    bool left = false;
    bool endsTurn = false;
  };
  OneResult ExecuteOne();
  StepResult Step();
  // Starts the first pending event's handler at that nesting level; false when none started.
  bool StartEvent(int32_t level);
  void SetScope() { host_.vars.SetCurrentScope(static_cast<int32_t>(stack_.size())); }
  // A page read from its file, outside the cache.
  std::unique_ptr<TPage> LoadFreshPage(const std::string& name) const;
  // Puts a freshly loaded page into the cache in place of one of its name and makes it current.
  void InstallPage(std::unique_ptr<TPage> page);
  void WriteFrame(ByteWriter& w, const TStack& f) const;
  // The current position as a call frame, with the entered command's state.
  std::unique_ptr<TStack> CurrentFrame() const;

  Host host_;
  std::vector<std::unique_ptr<TPage>> pages_;
  TPage* page_ = nullptr;
  int32_t index_ = 0;
  bool runOn_ = false;
  bool entered_ = false;
  TArrayString args_;
  int32_t runState_ = kMain;
  uint32_t sender_ = 0;
  int32_t levelCount_ = 2;
  std::vector<std::unique_ptr<TStack>> stack_;
  int64_t budget_ = 0;
  int64_t frameBudget_ = kFrameBudget;
};

// Registers the system functions that act on the interpreter (DeleteStack) for `cm`; the
// registration must be undone (UnregisterScriptFunctions) before `cm` goes.
void RegisterScriptFunctions(TSysFuncMan& funcs, TCallMan& cm);
void UnregisterScriptFunctions(TSysFuncMan& funcs);

}  // namespace kova
