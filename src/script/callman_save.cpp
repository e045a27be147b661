// The interpreter's part of a game save: the position, the arguments, the call stack and the
// state of the command the game was waiting in.
#include "common/cp932.h"
#include "script/callman.h"
#include "vfs/file_manager.h"

namespace kova {

namespace {

// Result type codes a frame record carries; 0 stands for no result.
constexpr uint8_t kNoResult = 0;

// Smallest frame record: five empty strings, index, two flags, no arguments, no state, no
// result.
constexpr size_t kMinFrameBytes = 5 * 4 + 4 + 2 + 4 + 4 + 1;

SavedFrame ReadFrame(ByteReader& r) {
  SavedFrame saved;
  TStack& f = saved.frame;
  f.pageName = r.LpString();
  f.index = r.I32();
  f.entered = r.U8() != 0;
  f.runOn = r.U8() != 0;
  f.resultVar = r.LpString();
  f.args = TArrayString::Read(r);
  saved.senderName = r.LpString();
  const size_t stateAt = r.Pos();
  const int32_t stateSize = r.I32();
  if (stateSize < 0) r.FailAt(stateAt, "negative command state size");
  if (stateSize > 0) {
    const std::span<const uint8_t> state = r.Span(static_cast<size_t>(stateSize));
    f.state = std::make_unique<Bytes>(state.begin(), state.end());
  }
  const size_t resultAt = r.Pos();
  const uint8_t type = r.U8();
  if (type != kNoResult) {
    f.result = NewStorageParam(type);
    if (!f.result) r.FailAt(resultAt, "bad result type " + std::to_string(type));
    f.result->LoadFromStream(r);
  }
  return saved;
}

}  // namespace

std::unique_ptr<TStack> TCallMan::CurrentFrame() const {
  auto frame = std::make_unique<TStack>();
  frame->pageName = page_ ? page_->Name() : std::string();
  frame->index = index_;
  frame->entered = entered_;
  frame->args = args_;
  frame->sender = sender_;
  frame->runOn = runOn_;
  if (entered_ && page_ && index_ >= 0 && index_ < page_->Count()) {
    ByteWriter w;
    page_->At(index_).SaveState(w);
    frame->state = std::make_unique<Bytes>(w.Take());
  }
  return frame;
}

void TCallMan::WriteFrame(ByteWriter& w, const TStack& f) const {
  w.LpString(f.pageName);
  w.I32(f.index);
  w.U8(f.entered ? 1 : 0);
  w.U8(f.runOn ? 1 : 0);
  w.LpString(f.resultVar);
  f.args.Write(w);
  w.LpString(f.sender ? host_.scene.ObjectName(f.sender) : std::string());
  if (f.state) {
    w.I32(static_cast<int32_t>(f.state->size()));
    w.Raw(*f.state);
  } else {
    w.I32(0);
  }
  // A result that refers to another variable is not a value of its own and is not kept.
  if (f.result && !f.result->IsReference()) {
    w.U8(static_cast<uint8_t>(f.result->TypeCode()));
    f.result->SaveToStream(w);
  } else {
    w.U8(kNoResult);
  }
}

void TCallMan::SaveToStream(ByteWriter& w) const {
  w.LpString(page_ ? page_->Name() : std::string());
  w.I32(index_);
  w.U8(runOn_ ? 1 : 0);
  w.U8(entered_ ? 1 : 0);
  w.I32(runState_);
  w.LpString(sender_ ? host_.scene.ObjectName(sender_) : std::string());
  args_.Write(w);
  WriteFrame(w, TStack());  // a spare record readers skip
  w.U32(static_cast<uint32_t>(stack_.size()));
  for (const auto& f : stack_)
    WriteFrame(w, *f);
  w.I32(levelCount_);
  if (entered_ && page_ && index_ >= 0 && index_ < page_->Count())
    page_->At(index_).SaveState(w);
}

std::unique_ptr<TPage> TCallMan::LoadFreshPage(const std::string& name) const {
  auto page = std::make_unique<TPage>(name);
  page->Load(host_.files.Load(name), host_.commands);
  return page;
}

SavedInterpreter TCallMan::ReadRecord(ByteReader& r, int version) {
  SavedInterpreter s;
  s.pageName = r.LpString();
  s.index = r.I32();
  s.runOn = r.U8() != 0;
  s.entered = r.U8() != 0;
  const size_t stateAt = r.Pos();
  s.runState = r.I32();
  if (s.runState < kMain || s.runState > kNested)
    r.FailAt(stateAt, "bad interpreter state " + std::to_string(s.runState));
  s.senderName = r.LpString();
  s.args = TArrayString::Read(r);
  ReadFrame(r);  // the spare record
  const size_t countAt = r.Pos();
  const uint32_t n = r.Count(r.U32(), kMinFrameBytes, "call frame");
  if (n > kMaxDepth) r.FailAt(countAt, std::to_string(n) + " call frames");
  s.frames.reserve(n);
  for (uint32_t i = 0; i < n; ++i)
    s.frames.push_back(ReadFrame(r));
  if (version >= 116) {
    const size_t levelAt = r.Pos();
    s.levelCount = r.I32();
    // Hardened: the nesting counter is bounded by the stack depth, because every handler level
    // it counts is walked when the interpreter restarts.
    if (s.levelCount < 2 || s.levelCount > static_cast<int32_t>(kMaxDepth) + 2)
      r.FailAt(levelAt, "bad event nesting counter " + std::to_string(s.levelCount));
  }
  return s;
}

SavedInterpreter TCallMan::ParseSave(ByteReader& r, const SaveHeader& header) const {
  SavedInterpreter s = ReadRecord(r, header.version);
  if (!s.pageName.empty()) {
    s.page = LoadFreshPage(s.pageName);
    if (s.entered && s.index >= 0 && s.index < s.page->Count())
      s.page->At(s.index).LoadState(r);
  }
  if (!header.resumePage.empty()) {
    s.resumePage = LoadFreshPage(header.resumePage);
    s.resumePosition = header.resumePosition;
  }
  return s;
}

void TCallMan::InstallPage(std::unique_ptr<TPage> page) {
  std::erase_if(pages_, [&](const auto& p) { return p->Name() == page->Name(); });
  pages_.insert(pages_.begin(), std::move(page));
  page_ = pages_.front().get();
  while (static_cast<int>(pages_.size()) > kMaxPages)
    pages_.pop_back();
}

void TCallMan::AdoptSave(SavedInterpreter saved) {
  if (saved.page) {
    InstallPage(std::move(saved.page));
  } else {
    page_ = nullptr;
  }
  index_ = saved.index;
  runOn_ = saved.runOn;
  entered_ = saved.entered;
  runState_ = saved.runState;
  sender_ = saved.senderName.empty() ? 0 : host_.scene.FindObject(saved.senderName);
  args_ = std::move(saved.args);
  stack_.clear();
  for (SavedFrame& f : saved.frames) {
    auto frame = std::make_unique<TStack>(std::move(f.frame));
    frame->sender = f.senderName.empty() ? 0 : host_.scene.FindObject(f.senderName);
    stack_.push_back(std::move(frame));
  }
  levelCount_ = saved.levelCount;
  SetScope();

  if (!saved.resumePage) return;
  // The game goes on in the resume page and returns to the saved position when it ends.
  // Hardened: the saved position keeps the state of the command it was waiting in, so that
  // command goes on where it stood instead of starting over.
  if (page_ && !PushFrame(CurrentFrame())) return;
  InstallPage(std::move(saved.resumePage));
  index_ = saved.resumePosition > 0 ? saved.resumePosition : 0;
  entered_ = false;
}

}  // namespace kova
