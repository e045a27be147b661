/*
 * Implements TProject: start-up loading, per-frame running and the reading and writing of
 * save.dat. The constructor reads save.dat first (slot captions and status data), then `Load`
 * reads kova.kpb, fills the title's disc info, adds the project variables still missing, builds
 * the TCallMan, registers the script and save functions and restarts at the start page. Every
 * start-up failure goes through `Fail`, which leaves `clock_.terminating` true, so `RunFrame` then
 * does nothing. Saving composes a whole archive and writes it in one go, unless an earlier read
 * failure set `saveBlocked_`, which keeps the file unwritten for the rest of the run.
 */
#include "script/project.h"

#include <utility>

#include "common/cp932.h"
#include "vfs/archive.h"
#include "vfs/file_stream.h"

namespace kova {

namespace {

// Falls back to the UTF-8 text itself when it has no CP932 form (`value_or`).
std::string Sjis(const char* utf8) {
  return cp932::FromUtf8(utf8).value_or(utf8);
}

// Overloads on the element type, so `StoreArray` picks the string or integer setter for its `T`.
void SetElement(TCustomParam& v, int i, const std::string& s) { v.SetStrAt(i, s); }
void SetElement(TCustomParam& v, int i, int32_t n) { v.SetIntAt(i, n); }

// Replaces the variable a "var" argument names by a one-dimensional array of the values (of the
// variable's own type when it cannot take the array's).
template <class Param, class T>
void StoreArray(FuncCall& c, int i, const std::vector<T>& values) {
  // With no values the array is left without `Resize1D`, as a default-constructed `Param`.
  Param v;
  if (!values.empty()) {
    v.Resize1D(static_cast<int>(values.size()));
    for (size_t k = 0; k < values.size(); ++k)
      SetElement(v, static_cast<int>(k), values[k]);
  }
  // A plain, non-system, non-reference variable gets the new array object itself and so takes the
  // array's type. Otherwise the array is converted into whatever value the variable keeps.
  TParamCollectionItem* item = c.ItemOf(i);
  if (item && !item->IsSystem() && !item->Value().IsReference()) {
    item->SetValue(std::make_unique<Param>(std::move(v)));
    return;
  }
  c.Var(i).AssignConverted(v);
}

// Both handlers capture the project by reference, so the destructor replaces them before the
// project goes away.
void RegisterSaveFunctions(TSysFuncMan& funcs, const TProject& project) {
  funcs.Register(FindFunction("GetSaveCaption"), [&project](FuncCall& c) {
    // A slot with no caption gives an empty string (see `GetSaveTitle`).
    c.D().SetStr(project.GetSaveTitle(c.Arg(0).AsInt()));
  });
  funcs.Register(FindFunction("ListSaveCaption"), [&project](FuncCall& c) {
    std::vector<std::string> captions;
    std::vector<int32_t> slots;
    // Two parallel arrays are built, so element k of the captions and of the slots describe the
    // same save.
    for (const auto& [caption, slot] : project.SaveTitles()) {
      captions.push_back(caption);
      slots.push_back(slot);
    }
    // Only arguments the script actually passed are filled; the result is always the slot count.
    if (c.Has(0)) StoreArray<TParamStr>(c, 0, captions);
    if (c.Has(1)) StoreArray<TParamInt>(c, 1, slots);
    c.D().SetInt(static_cast<int32_t>(slots.size()));
  });
}

// Replaces the handlers set in `RegisterSaveFunctions` with null, so they no longer hold this
// project.
void UnregisterSaveFunctions(TSysFuncMan& funcs) {
  funcs.Register(FindFunction("GetSaveCaption"), nullptr);
  funcs.Register(FindFunction("ListSaveCaption"), nullptr);
}

}  // namespace

TProject::TProject(const CommandFactory& commands, TVrFileManager& files, TParamCollection& vars,
                   TSysFuncMan& funcs, EventQueue& events, SceneLink& scene, ShellClock& clock,
                   Trace& trace, const ProjectOptions& options)
    : commands_(commands),
      files_(files),
      vars_(vars),
      funcs_(funcs),
      events_(events),
      scene_(scene),
      clock_(clock),
      trace_(trace),
      options_(options),
      messages_(options.messages) {
  // Nothing runs while loading; only a fully successful `Load` clears this (see the end of
  // `Load`).
  clock_.terminating = true;
  // The status data is read before `Load`, so variables it restores keep their values when `Load`
  // skips project variables that already exist.
  ReadSaveFile();
  // A prompt title for failures that come before the project file names one; `Load` replaces it.
  disc_.title = Sjis("情報");
  try {
    // Any exception escaping `Load` becomes a failure message instead of leaving the constructor.
    Load();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

TProject::~TProject() {
  // `callMan_` exists only once `Load` reached the point where it registered the functions, so
  // only then are they unregistered.
  if (callMan_) {
    UnregisterScriptFunctions(funcs_);
    UnregisterSaveFunctions(funcs_);
  }
}

void TProject::Load() {
  // `Fail` returns void, so `return Fail(...)` both records the failure and ends `Load`.
  if (!options_.folderGiven && !LocateTitleData(files_, options_.exeFolder, disc_))
    return Fail("the title's data was not found (install.dat)");

  Bytes data;
  try {
    data = files_.Load("kova.kpb");
  } catch (const Error& e) {
    return Fail(std::string("cannot read the project file: ") + e.what());
  }
  // An empty project file is told to the user with a prompt as well as recorded.
  if (data.empty()) {
    files_.Prompter().Ask(Sjis("プロジェクトがありません"), Sjis("警告"), PromptIcon::kWarning,
                          PromptButtons::kOk);
    return Fail("プロジェクトがありません");
  }
  try {
    ByteReader r(data, "kova.kpb");
    file_.Read(r);
  } catch (const FormatError& e) {
    return Fail(std::string("the project file is damaged: ") + e.what());
  }
  // Hardened: a screen size outside 1..16384 stops the player with a message, because the
  // screen bitmaps are made from it.
  if (file_.screenWidth < 1 || file_.screenWidth > 16384 || file_.screenHeight < 1 ||
      file_.screenHeight > 16384)
    return Fail("the project's screen size " + std::to_string(file_.screenWidth) + "x" +
                std::to_string(file_.screenHeight) + " is outside 1..16384");

  disc_.title = file_.title;
  if (!file_.discPrompt.empty()) disc_.discText = file_.discPrompt;
  if (!file_.exitPrompt.empty()) disc_.exitText = file_.exitPrompt;
  disc_.streamedExtensions = file_.streamedExtensions;
  disc_.folders = file_.folders;

  // The switch below gives the four types: 1 integer, 2 float, 3 flag, 4 string.
  for (const ProjectVar& v : file_.vars) {
    // Hardened: unknown project variable types are skipped and traced, because one bad entry
    // must not stop the title.
    if (v.type < 1 || v.type > 4) {
      trace_.Note(0, "project variable " + cp932::ToUtf8(v.name) + " has unknown type " +
                         std::to_string(v.type) + ": skipped");
      continue;
    }
    if (vars_.FindItem(v.name)) continue;  // restored from the status data: keeps its value
    auto item = TParamCollection::NewItem(v.type);
    try {
      // A name `SetValidName` rejects skips only that entry.
      item->SetValidName(v.name);
    } catch (const Error& e) {
      trace_.Note(0, std::string("project variable skipped: ") + e.what());
      continue;
    }
    item->status = true;
    TCustomParam& value = item->Value();
    switch (v.type) {
      case 1:
        value.SetInt(v.intValue);
        break;
      case 2:
        value.SetFloat(v.floatValue);
        break;
      case 3:
        value.SetBool(v.flagValue != 0);
        break;
      case 4:
        value.SetStr(v.strValue);
        break;
    }
    vars_.AddItem(std::move(item));
  }

  // A title may carry the folder list of its original build.
  if (files_.Exists("/original_kova.kpb")) {
    // The folder list is emptied before the original file is read, so if that read throws, the
    // list stays empty rather than keeping kova.kpb's folders.
    disc_.folders = TFolderDiskList();
    try {
      const Bytes original = files_.Load("/original_kova.kpb");
      ByteReader r(original, "/original_kova.kpb");
      ProjectFile o;
      o.Read(r);
      disc_.folders = o.folders;
    } catch (const Error&) {
    }
  }

  // Cleared only here, after every check above passed.
  clock_.terminating = false;
  callMan_ = std::make_unique<TCallMan>(TCallMan::Host{vars_, funcs_, files_, events_, scene_,
                                                       clock_, disc_, pending_, trace_, commands_,
                                                       messages_, options_.tables});
  RegisterScriptFunctions(funcs_, *callMan_);
  RegisterSaveFunctions(funcs_, *this);
  // Checked before `Restart` so a missing start page gets a prompt naming the problem.
  if (!files_.Exists(file_.startPage)) {
    files_.Prompter().Ask(Sjis("スタートページがありません"), Sjis("警告"), PromptIcon::kWarning,
                          PromptButtons::kOk);
    return Fail("スタートページがありません: " + cp932::ToUtf8(file_.startPage));
  }
  try {
    callMan_->Restart(file_.startPage);
  } catch (const Error& e) {
    return Fail(e.what());
  }
}

void TProject::RunFrame() {
  if (callMan_ && !clock_.terminating) callMan_->Run();
}

bool TProject::ProcessPending() {
  bool loaded = false;
  // Hardened: a request is cleared before it runs, so a failing one is reported once instead of
  // in every frame.
  if (pending_.load >= 0) {
    // The request is taken and reset in one step: `pending_.load` 3 gives `slot` 3 and leaves -1.
    const int32_t slot = std::exchange(pending_.load, -1);
    // A requested load is carried out before a requested save in the same call.
    LoadGame(slot);
    loaded = true;
  }
  if (pending_.save >= 0) {
    const int32_t slot = std::exchange(pending_.save, -1);
    // The save's page, caption and position are read from `pending_` as they stand at this point.
    SaveGame(slot, pending_.savePage, pending_.saveCaption, pending_.savePosition);
  }
  return loaded;
}

void TProject::RunExitPage() {
  // `exitRun_` makes this run at most once, even when called again or after a failure.
  if (exitRun_ || !callMan_ || file_.exitPage.empty()) return;
  exitRun_ = true;
  try {
    callMan_->Restart(file_.exitPage);
    // Marks the clock running for this one pass; afterwards it is marked terminating again, also
    // after an error.
    clock_.terminating = false;
    callMan_->Run();
  } catch (const std::exception& e) {
    trace_.Error(clock_.gameClock, file_.exitPage, 0, e.what());
  }
  clock_.terminating = true;
}

// ---- save.dat ----

void TProject::ReadSaveTitles() {
  saveTitles_.clear();
  // With no save file named, the slot list stays empty.
  if (options_.saveFile.empty()) return;
  try {
    SaveArchive save(options_.saveFile);
    ListSlots(save);
  } catch (const Error&) {
    // A damaged file lists no slots.
  }
}

void TProject::ListSlots(SaveArchive& save) {
  saveTitles_.clear();
  // `s` is taken by non-const reference, so each caption is moved out of the archive's slot list.
  for (SlotCaption& s : save.Slots())
    saveTitles_.emplace_back(std::move(s.caption), s.slot);
}

// At start: the slot list and the status data, from one reading of the file.
void TProject::ReadSaveFile() {
  saveTitles_.clear();
  if (options_.saveFile.empty()) return;
  try {
    SaveArchive save(options_.saveFile);
    ListSlots(save);
    ReadStatus(save);
  } catch (const Error& e) {
    // A file that cannot be read at start-up is never written this run (`BlockSaveFile`).
    BlockSaveFile(std::string("save data cannot be read: ") + e.what());
  }
}

std::string TProject::GetSaveTitle(int32_t slot) const {
  for (const auto& [caption, number] : saveTitles_)
    if (number == slot) return caption;
  return {};
}

void TProject::SetSaveTitle(int32_t slot, const std::string& caption) {
  // An existing slot's caption is replaced in place; a new slot is appended at the end of the
  // list.
  for (auto& [text, number] : saveTitles_)
    if (number == slot) {
      text = caption;
      return;
    }
  saveTitles_.emplace_back(caption, slot);
}

// Hardened: save.dat that cannot be read, or whose status data is newer than this player knows,
// is never overwritten during the run, because writing would destroy the player's progress.
void TProject::BlockSaveFile(const std::string& why) {
  saveBlocked_ = why;
  if (options_.messages)
    std::fprintf(options_.messages,
                 "kova: %s; starting with defaults, and %s will not be written during this "
                 "run\n",
                 why.c_str(), options_.saveFile.c_str());
  // Set even when `messages` is null, so `WriteSaveFile` never prints its own block message after
  // this one.
  blockReported_ = true;
}

void TProject::ReadStatus(SaveArchive& save) {
  // With no status parts configured, the status entry is neither read nor checked.
  if (!options_.statusParts) return;
  try {
    if (!save.Has(kStatusEntry)) return;
    const Bytes data = save.Read(kStatusEntry);
    ByteReader r(data, options_.saveFile.filename().string() + ":" + std::string(kStatusEntry));
    SaveHeader header;
    header.version = ReadStatusTag(r);
    // The version is checked before any part is loaded, so newer data never reaches `Load`.
    if (header.version > kStatusVersion)
      return BlockSaveFile("the status data of " + options_.saveFile.string() + " is version " +
                           std::to_string(header.version) + ", newer than this player's " +
                           std::to_string(kStatusVersion));
    options_.statusParts->Load(r, header);
  } catch (const Error& e) {
    BlockSaveFile(std::string("save data cannot be read: ") + e.what());
  }
}

bool TProject::WriteSaveFile(SaveArchive& archive) {
  // A blocked file is never written; the reason is printed at most once per run.
  if (!saveBlocked_.empty()) {
    if (!blockReported_ && options_.messages)
      std::fprintf(options_.messages, "kova: %s is not written: %s\n",
                   options_.saveFile.c_str(), saveBlocked_.c_str());
    blockReported_ = true;
    return false;
  }
  try {
    // The whole archive is composed before the folder is made or anything is written.
    const Bytes bytes = archive.Compose();
    if (options_.makeSaveFolder)
      std::filesystem::create_directories(options_.saveFile.parent_path());
    WriteFileAtomic(options_.saveFile, bytes);
    return true;
  } catch (const std::exception& e) {
    // Hardened: a failed write is reported (once per run); the old file stays as it was.
    if (!writeFailureReported_ && options_.messages)
      std::fprintf(options_.messages, "kova: the game could not be saved: %s\n", e.what());
    writeFailureReported_ = true;
    return false;
  }
}

// Needs `options_.statusParts` non-null; both callers check it first.
void TProject::ComposeStatus(SaveArchive& archive) {
  ByteWriter w;
  WriteStatusTag(w);
  options_.statusParts->Write(w, kStatusVersion);
  archive.Put(kStatusEntry, w.Take());
}

void TProject::SaveGame(int32_t slot, const std::string& resumePage, const std::string& caption,
                        int32_t resumePosition) {
  // An empty caption, no save file or no game parts: nothing is written and no caption is
  // recorded.
  if (caption.empty() || options_.saveFile.empty() || !options_.gameParts) return;
  try {
    SaveArchive save(options_.saveFile);
    ByteWriter w;
    WriteGameHeader(w, SaveHeader{.version = kGameSaveVersion,
                                  .caption = caption,
                                  .resumePage = resumePage,
                                  .resumePosition = resumePosition});
    options_.gameParts->Write(w, kGameSaveVersion);
    save.Put(GameEntryName(slot), w.Take());
    // The status data goes into the same write, so the file never holds one without the other.
    if (options_.statusParts && file_.writeStatus) ComposeStatus(save);
    // The caption list changes only when the file was actually written.
    if (WriteSaveFile(save)) SetSaveTitle(slot, caption);
  } catch (const Error& e) {
    BlockSaveFile(std::string("save data cannot be read: ") + e.what());
  }
}

void TProject::SaveStatus() {
  if (options_.saveFile.empty() || !options_.statusParts || !file_.writeStatus) return;
  std::error_code ec;
  // Without `makeSaveFolder`, a missing save folder means the status is not saved; `ec` keeps the
  // check from throwing.
  if (!options_.makeSaveFolder && !std::filesystem::is_directory(options_.saveFile.parent_path(), ec))
    return;
  try {
    SaveArchive save(options_.saveFile);
    ComposeStatus(save);
    WriteSaveFile(save);
  } catch (const Error& e) {
    BlockSaveFile(std::string("save data cannot be read: ") + e.what());
  }
}

// Hardened: a save that cannot be used leaves the running game as it was and says so, instead of
// stopping the player, because every part is parsed before anything is replaced.
void TProject::SaveDataUnusable(const std::string& why) {
  // The failure goes to the trace, to the messages stream and to the user as a prompt.
  trace_.Note(clock_.gameClock, "GameLoad: " + why);
  if (options_.messages) std::fprintf(options_.messages, "kova: the save cannot be used: %s\n", why.c_str());
  files_.Prompter().Ask(Sjis("このセーブデータは使用できません"), disc_.title, PromptIcon::kWarning,
                        PromptButtons::kOk);
}

void TProject::LoadGame(int32_t slot) {
  if (options_.saveFile.empty() || !options_.gameParts) return;
  std::error_code ec;
  // No save file: the request is ignored without a message.
  if (!std::filesystem::is_regular_file(options_.saveFile, ec)) return;
  try {
    SaveArchive save(options_.saveFile);
    const std::string name = GameEntryName(slot);
    // A slot never saved is ignored the same way.
    if (!save.Has(name)) return;
    const Bytes entry = save.Read(name);
    ByteReader r(entry, options_.saveFile.filename().string() + ":" + name);
    const SaveHeader header = ReadGameHeader(r);
    // Hardened: saves newer than this player are refused like too old ones, instead of being
    // misread.
    if (header.version < kOldestGameSaveVersion || header.version > kGameSaveVersion)
      return SaveDataUnusable("save version " + std::to_string(header.version) + " (this player reads " +
                              std::to_string(kOldestGameSaveVersion) + " to " +
                              std::to_string(kGameSaveVersion) + ")");
    // The header is passed along so the parts can read each save version.
    options_.gameParts->Load(r, header);
  } catch (const Error& e) {
    SaveDataUnusable(e.what());
  }
}

}  // namespace kova
