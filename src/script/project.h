// The loaded title: its settings from `kova.kpb`, its global variables, and the interpreter
// positioned at the start page. It lives from start-up to shutdown.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expr/params.h"
#include "expr/sysfunc.h"
#include "script/callman.h"
#include "script/project_file.h"
#include "script/save_file.h"
#include "script/save_parts.h"
#include "vfs/file_manager.h"

namespace kova {

struct ProjectOptions {
  // A folder was named on the command line: the title's data is not searched for.
  bool folderGiven = false;
  std::filesystem::path exeFolder;
  std::filesystem::path saveFile;
  // Where the player tells its user about the title as it runs.
  std::FILE* messages = stderr;
  // The parts of a game save and of the status data, in their order; none: nothing is saved.
  SaveParts* gameParts = nullptr;
  SaveParts* statusParts = nullptr;
  // The tables; Reset frees the game tables.
  TDBManager* tables = nullptr;
  // save.dat's folder belongs to the player (per user) and is made when first written.
  bool makeSaveFolder = false;
};

class TProject {
 public:
  // Loads the title, whose pages make their commands with `commands`. Failure leaves `Failed()`
  // with a message and clock.terminating true.
  TProject(const CommandFactory& commands, TVrFileManager& files, TParamCollection& vars,
           TSysFuncMan& funcs, EventQueue& events, SceneLink& scene, ShellClock& clock,
           Trace& trace, const ProjectOptions& options);
  ~TProject();

  bool Failed() const { return !error_.empty(); }
  // The run stopped on a failure after start-up (a page too old to run).
  bool Stopped() const { return messages_.Stopped(); }
  const std::string& FailureMessage() const { return error_; }
  const ProjectFile& File() const { return file_; }
  TCallMan* CallMan() { return callMan_.get(); }
  PendingRequests& Pending() { return pending_; }
  const TitleDiscInfo& DiscInfo() const { return disc_; }

  void RunFrame();
  // Carries out a requested game load, then a requested game save; true when a load was asked.
  bool ProcessPending();
  // Runs the exit page once (at shutdown).
  void RunExitPage();

  // ---- save.dat ----
  // Writes one game entry and the status data; an empty caption writes nothing.
  void SaveGame(int32_t slot, const std::string& resumePage, const std::string& caption,
                int32_t resumePosition);
  // Replaces the running game by a saved one; a missing file or slot does nothing, a save that
  // cannot be used leaves the running game as it was.
  void LoadGame(int32_t slot);
  void SaveStatus();
  // Captions of the game saves in save.dat, by slot, in the file's order.
  const std::vector<std::pair<std::string, int32_t>>& SaveTitles() const { return saveTitles_; }
  void ReadSaveTitles();
  std::string GetSaveTitle(int32_t slot) const;
  void SetSaveTitle(int32_t slot, const std::string& caption);
  // Why save.dat is left alone this run (empty: it is written as usual).
  const std::string& SaveFileBlocked() const { return saveBlocked_; }

 private:
  void Load();
  void ReadSaveFile();
  void ListSlots(SaveArchive& save);
  void ReadStatus(SaveArchive& save);
  void BlockSaveFile(const std::string& why);
  // Writes save.dat whole; false (said once) when it cannot be written.
  bool WriteSaveFile(SaveArchive& archive);
  void ComposeStatus(SaveArchive& archive);
  void SaveDataUnusable(const std::string& why);
  void Fail(const std::string& message) {
    error_ = message;
    clock_.terminating = true;
  }

  const CommandFactory& commands_;
  TVrFileManager& files_;
  TParamCollection& vars_;
  TSysFuncMan& funcs_;
  EventQueue& events_;
  SceneLink& scene_;
  ShellClock& clock_;
  Trace& trace_;
  ProjectOptions options_;
  PlayerMessages messages_;
  ProjectFile file_;
  TitleDiscInfo disc_;
  PendingRequests pending_;
  std::unique_ptr<TCallMan> callMan_;
  std::string error_;
  bool exitRun_ = false;
  std::vector<std::pair<std::string, int32_t>> saveTitles_;
  std::string saveBlocked_;
  bool blockReported_ = false, writeFailureReported_ = false;
};

}  // namespace kova
