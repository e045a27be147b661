/*
 * Runs the script interpreter: pages of commands are loaded on demand and cached, one command runs
 * per step, and calls and event handlers push frames onto a stack that Step pops when a page is
 * left. Run is called once a frame and drives a state machine (main, handler, dispatch, nested)
 * that interleaves the main script with queued events. An event's level is its nesting depth, and
 * level 0 in the queue means not yet started. Trace and PlayerMessages write diagnostics to their
 * output stream, and the script function registered at the end lets scripts delete stack frames.
 */
#include "script/callman.h"

#include <algorithm>

#include "common/cp932.h"
#include "vfs/file_manager.h"

namespace kova {

// ---- events ----

QueuedEvent* SimpleEventQueue::FirstPending() {
  // A pending event has level 0, and the first one found in queue order is the one that runs next.
  for (auto& e : events_)
    if (e.level == 0) return &e;
  return nullptr;
}
void SimpleEventQueue::RemoveLevel(int32_t level) {
  events_.remove_if([&](const QueuedEvent& e) { return e.level == level; });
}
void SimpleEventQueue::RemoveRunning() {
  // Every started event has a level above 0, so this clears all running events and keeps the
  // pending ones.
  events_.remove_if([](const QueuedEvent& e) { return e.level > 0; });
}
void SimpleEventQueue::Remove(const QueuedEvent& ev) {
  // Matches by address, so only this exact entry goes, even if another entry has the same
  // contents.
  events_.remove_if([&](const QueuedEvent& e) { return &e == &ev; });
}

// ---- trace ----

void Trace::WriteCommand(int32_t clock, const std::string& page, int32_t line, const void* cmd) {
  last_ = cmd;
  // The clock is printed as eight hex digits of its unsigned 32-bit value, so a negative clock
  // shows as a large hex number.
  std::fprintf(out_, "%.8x : %s(%d)\n", static_cast<uint32_t>(clock), cp932::ToUtf8(page).c_str(),
               line);
}
void Trace::Event(int32_t clock, const std::string& page, int32_t line) {
  if (!out_) return;
  std::fprintf(out_, "%.8x : <Event>%s(%d)\n", static_cast<uint32_t>(clock),
               cp932::ToUtf8(page).c_str(), line);
}
void Trace::Error(int32_t clock, const std::string& page, int32_t line,
                  const std::string& message) {
  if (!out_) return;
  std::fprintf(out_, "%.8x : ERROR %s(%d): %s\n", static_cast<uint32_t>(clock),
               cp932::ToUtf8(page).c_str(), line, message.c_str());
}
void Trace::Note(int32_t clock, const std::string& text) {
  if (!out_) return;
  std::fprintf(out_, "%.8x : %s\n", static_cast<uint32_t>(clock), text.c_str());
}

// ---- messages ----

void PlayerMessages::Unavailable(const CommandInfo& info, const std::string& page, int32_t line) {
  // Each command code is reported once per PlayerMessages, however often scripts reach it.
  if (named_.test(info.code)) return;
  named_.set(info.code);
  if (out_)
    std::fprintf(out_, "kova: %s(%d): %s is not available yet\n", cp932::ToUtf8(page).c_str(), line,
                 info.name);
}

void PlayerMessages::Stop(const std::string& message) {
  // Only the first stop message is printed.
  if (stopped_) return;
  stopped_ = true;
  if (out_) std::fprintf(out_, "kova: %s\n", message.c_str());
}

// ---- interpreter ----

TCallMan::TCallMan(Host host) : host_(host) {}
TCallMan::~TCallMan() = default;

TPage& TCallMan::GetPage(const std::string& name, bool makeCurrent) {
  // Making a page current restarts at its first command, which is why ExecuteOne restores its own
  // index after a command runs.
  if (makeCurrent) index_ = 0;
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](auto& p) { return p->Name() == name; });
  if (it == pages_.end()) {
    auto page = std::make_unique<TPage>(name);
    try {
      // The page is loaded before it is cached, so a page that fails to load never enters pages_.
      page->Load(host_.files.Load(name), host_.commands);
    } catch (const PageTooOldError& e) {
      // Wherever the page was asked for, the title cannot go on: the player stops.
      host_.clock.terminating = true;
      host_.messages.Stop(e.what());
      throw;
    }
    pages_.push_back(std::move(page));
    it = pages_.end() - 1;
  }
  TPage* p = it->get();
  if (makeCurrent) {
    // The used page moves to the front, so the cache's back end holds the least recently used
    // pages.
    std::rotate(pages_.begin(), it, it + 1);
    // At most ten pages stay, most recently used first; the current page is never dropped.
    while (static_cast<int>(pages_.size()) > kMaxPages && pages_.back().get() != page_ &&
           pages_.back().get() != p)
      pages_.pop_back();
  }
  return *p;
}

TPage* TCallMan::Restart(const std::string& name) {
  page_ = &GetPage(name, true);
  index_ = 0;
  entered_ = false;
  args_.Clear();
  runState_ = kMain;
  ClearStack();
  sender_ = 0;
  // Every event level the handler nesting may have used is cleared, from 1 up to the current
  // count.
  for (int32_t level = 1; level <= levelCount_; ++level)
    host_.events.RemoveLevel(level);
  // Level 1 belongs to the first handler, so nested dispatch starts again at level 2.
  levelCount_ = 2;
  return page_;
}

void TCallMan::ClearStack() {
  stack_.clear();
  SetScope();
}

// Hardened: the call depth is limited to kMaxDepth frames (traced), because runaway recursion in
// a script must not exhaust memory.
bool TCallMan::PushFrame(std::unique_ptr<TStack> frame) {
  // On refusal the frame is discarded and the caller must not change the current page.
  if (stack_.size() >= kMaxDepth) {
    host_.trace.Error(host_.clock.gameClock, page_ ? page_->Name() : "", 0,
                      "call depth above " + std::to_string(kMaxDepth));
    return false;
  }
  stack_.push_back(std::move(frame));
  SetScope();
  return true;
}

const TCustomParam* TCallMan::Eval(const PageExpr& e) {
  TKovaParser* parser = e.Parser();
  if (!parser) return nullptr;
  parser->Evaluate(host_.vars, host_.funcs);
  return parser->Result();
}

bool TCallMan::Condition(const PageExpr& e) {
  const TCustomParam* r = Eval(e);
  // A missing expression counts as true here, while IsTrue treats it as false.
  return !r || r->AsBool();
}

bool TCallMan::IsTrue(const PageExpr& e) {
  const TCustomParam* r = Eval(e);
  return r && r->AsBool();
}

bool TCallMan::EnsureFile(const std::string& name) {
  return kova::EnsureFile(host_.files, name, host_.disc);
}

std::string TCallMan::SenderName() {
  if (runState_ == kMain || sender_ == 0) return {};
  return host_.scene.ObjectName(sender_);
}

int32_t TCallMan::FirstHandlerFrame() const {
  for (size_t i = 0; i < stack_.size(); ++i)
    if (stack_[i]->sender != 0) return static_cast<int32_t>(i);
  return -1;
}

void TCallMan::RedirectFrame(size_t i, const std::string& page, int32_t index) {
  // at() throws std::out_of_range for a bad index.
  TStack& f = *stack_.at(i);
  f.pageName = page;
  f.index = index;
  f.entered = false;
  f.resultVar.clear();
  f.args.Clear();
  f.state.reset();
}

// Decision: a frame is removed whoever pushed it. A running event handler whose return frame (the
// interrupted place) is removed returns, when it ends, into the frame below it, exactly as a
// call does; the event ends there as usual, so the event levels stay in step.
bool TCallMan::DeleteFrame(int32_t depth) {
  if (depth < 0 || static_cast<size_t>(depth) >= stack_.size()) return false;
  // Variables owned by the removed depth are freed first, then owners above it drop by one so they
  // follow the frames that moved down.
  host_.vars.FreeOwned(depth);
  stack_.erase(stack_.begin() + depth);
  host_.vars.LowerOwnersAbove(depth);
  SetScope();
  return true;
}

void TCallMan::AbortInterruptedCommands() {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    const TStack& f = **it;
    // Only frames with no sender whose command had already begun are aborted, from the top of the
    // stack down.
    if (f.sender != 0 || !f.entered) continue;
    try {
      TPage& p = GetPage(f.pageName, false);
      if (f.index >= 0 && f.index < p.Count()) p.At(f.index).Abort(*this);
    } catch (const Error&) {
      // A page that cannot load has no command to cancel.
    }
  }
}

TCustomParam* TCallMan::TopResult() const {
  return stack_.empty() ? nullptr : stack_.back()->result.get();
}

TCallMan::OneResult TCallMan::ExecuteOne() {
  OneResult out;
  if (!page_ || index_ < 0 || index_ >= page_->Count()) {
    out.left = true;
    return out;
  }
  TCommand& c = page_->At(index_);
  host_.trace.Command(host_.clock.gameClock, page_->Name(), c.line, &c);
  // Commands that fetch pages reset the interpreter's own index; compare against these.
  TPage* const startPage = page_;
  const int32_t startIndex = index_;
  TPage* page = page_;
  int32_t index = index_;
  try {
    if (!entered_) {
      if (c.IsDisabled()) {
        // A disabled command is skipped without Begin, and the turn does not end.
        ++index_;
        return out;
      }
      c.Begin(*this);
      entered_ = true;
    }
    runOn_ = c.GetRunOn();
    out.endsTurn = c.EndsTurn();
    c.Execute(*this, page, index);
  } catch (const std::exception& e) {
    // A failing command is traced and treated like one that stayed, so it runs again next frame.
    host_.trace.Error(host_.clock.gameClock, startPage->Name(), c.line, e.what());
  }
  index_ = startIndex;
  if (page != startPage || index != startIndex) {
    // Moving on lets the next command (or this one, reached again) start with Begin.
    entered_ = false;
  } else {
    // Hardened: a command that stays ends the turn whatever its flag says, because it would
    // otherwise spin within one frame; it runs again next frame.
    out.endsTurn = true;
    runOn_ = false;
  }
  if (!page) {
    out.left = true;
    return out;
  }
  page_ = page;
  index_ = index;
  return out;
}

TCallMan::StepResult TCallMan::Step() {
  if (!page_) return StepResult::kContinue;
  const OneResult one = ExecuteOne();
  const StepResult result = one.endsTurn ? StepResult::kEndsTurn : StepResult::kContinue;
  if (!one.left) return result;
  if (stack_.empty()) {
    runOn_ = false;
    return result;
  }
  // Variables owned by the depth being left, which equals the stack size before the pop, are
  // freed.
  host_.vars.FreeOwned(static_cast<int32_t>(stack_.size()));
  std::unique_ptr<TStack> frame = std::move(stack_.back());
  stack_.pop_back();
  SetScope();
  if (!frame->resultVar.empty() && frame->result) {
    if (TParamCollectionItem* v = host_.vars.FindItem(frame->resultVar)) {
      try {
        // A result the variable cannot take is traced and dropped, and the return still happens.
        v->Value().AssignConverted(*frame->result);
      } catch (const Error& e) {
        host_.trace.Note(host_.clock.gameClock, std::string("result not assigned: ") + e.what());
      }
    }
  }
  try {
    page_ = &GetPage(frame->pageName, true);
  } catch (const std::exception& e) {
    host_.trace.Error(host_.clock.gameClock, frame->pageName, 0, e.what());
    // With no page, later Steps do nothing until a restart or an event sets one.
    page_ = nullptr;
  }
  index_ = frame->index;
  entered_ = frame->entered;
  runOn_ = frame->runOn;
  args_ = std::move(frame->args);
  sender_ = frame->sender;
  if (frame->state && page_ && index_ >= 0 && index_ < page_->Count()) {
    ByteReader r(*frame->state, "command state");
    try {
      // The popped command restores what it saved when the frame was pushed, so a command
      // interrupted mid-way can resume.
      page_->At(index_).LoadState(r);
    } catch (const std::exception& e) {
      host_.trace.Error(host_.clock.gameClock, page_->Name(), page_->At(index_).line, e.what());
    }
  }
  // Returning to a frame with no sender means the main script is running again.
  if (sender_ == 0) return StepResult::kReturnedToMain;
  return one.endsTurn ? StepResult::kEndsTurn : StepResult::kReturnedInHandler;
}

bool TCallMan::EventsBlocked() const {
  return entered_ && page_ && index_ >= 0 && index_ < page_->Count() &&
         page_->At(index_).BlocksEvents();
}

bool TCallMan::StartEvent(int32_t level) {
  // A begun command can hold back all events until it finishes.
  if (EventsBlocked()) return false;
  QueuedEvent* ev = host_.events.FirstPending();
  if (!ev) return false;
  const HandlerName hn = SplitHandlerName(ev->handler);
  // Hardened: the handler's page must load before anything changes, and an event whose handler
  // cannot run is dropped (traced), because it would otherwise hold up every later event.
  TPage* target = nullptr;
  try {
    // The page is fetched without making it current, so a failure leaves the interpreter
    // untouched.
    if (EnsureFile(hn.page)) target = &GetPage(hn.page, false);
  } catch (const std::exception& e) {
    host_.trace.Error(host_.clock.gameClock, hn.page, 0, e.what());
  }
  if (!target) {
    host_.trace.Note(host_.clock.gameClock, "event dropped: " + cp932::ToUtf8(ev->handler));
    host_.events.Remove(*ev);
    return false;
  }
  if (!PushFrame(CurrentFrame())) {
    host_.events.Remove(*ev);
    return false;
  }
  page_ = &GetPage(hn.page, true);
  // A label that is not found (negative index) starts the handler at its first command.
  index_ = hn.label.empty() ? 0 : std::max(page_->FindLabel(hn.label), 0);
  host_.trace.Event(host_.clock.gameClock, page_->Name(),
                    index_ < page_->Count() ? page_->At(index_).line : 0);
  entered_ = false;
  // Marks the event as running at this level, so RemoveLevel(level) clears it when the handler
  // returns.
  host_.events.Start(*ev, level);
  args_.Clear();
  for (const auto& a : ev->args)
    args_.Add(a);
  sender_ = ev->sender;
  runState_ = kHandler;
  return true;
}

void TCallMan::Run() {
  budget_ = frameBudget_;
  do {
    switch (runState_) {
      case kMain:
        // In the main script a level-1 event gets first turn, and the script steps only when none
        // starts.
        if (!StartEvent(1)) Step();
        break;
      case kHandler: {
        const StepResult r = Step();
        if (r == StepResult::kReturnedToMain) {
          host_.events.RemoveLevel(1);
          runState_ = kMain;
          // The main script continues in the same frame after a handler returns.
          runOn_ = true;
        } else if (r == StepResult::kEndsTurn) {
          levelCount_ = 2;
          // After a handler ends its turn, the next frame first offers nested events from level 2,
          // e.g. one starts at level 2, levelCount_ becomes 3, and its return brings levelCount_
          // back to 2 and dispatch again.
          runState_ = kDispatch;
          return;
        }
        break;
      }
      case kDispatch:
        if (StartEvent(levelCount_)) {
          ++levelCount_;
          runState_ = kNested;
        } else {
          // With no new event, the innermost nested handler continues; at level 2 the level-1
          // handler continues.
          runState_ = levelCount_ > 2 ? kNested : kHandler;
        }
        break;
      case kNested: {
        const StepResult r = Step();
        if (r == StepResult::kReturnedToMain || r == StepResult::kReturnedInHandler) {
          --levelCount_;
          // The returned handler's level is the count after the decrement, so its events are
          // cleared.
          host_.events.RemoveLevel(levelCount_);
          if (levelCount_ <= 2) runState_ = kDispatch;
        } else if (r == StepResult::kEndsTurn) {
          runState_ = kDispatch;
          return;
        }
        break;
      }
      default:
        runState_ = kMain;
    }
    // Hardened: one frame runs at most kFrameBudget commands (traced), because an endless loop
    // in a script must not hang the player.
    if (--budget_ <= 0) {
      host_.trace.Error(host_.clock.gameClock, page_ ? page_->Name() : "", 0,
                        "more than " + std::to_string(frameBudget_) + " commands in one frame");
      return;
    }
  } while ((runOn_ || runState_ != kMain) && !host_.clock.terminating);
}

// ---- functions ----

void RegisterScriptFunctions(TSysFuncMan& funcs, TCallMan& cm) {
  funcs.Register(kFnDeleteStack,
                 [&cm](FuncCall& call) { call.D().SetBool(cm.DeleteFrame(call.Arg(0).AsInt())); });
}

void UnregisterScriptFunctions(TSysFuncMan& funcs) {
  funcs.Register(kFnDeleteStack, nullptr);
}

}  // namespace kova
