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
#include "vfs/file_manager.h"

namespace kova {

struct ProjectOptions {
  // A folder was named on the command line: the title's data is not searched for.
  bool folderGiven = false;
  std::filesystem::path exeFolder;
  std::filesystem::path saveFile;
  // Where the player tells its user about the title as it runs.
  std::FILE* messages = stderr;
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
  // Carries out a requested game load, then a requested game save; true when a load ran.
  bool ProcessPending();
  // Runs the exit page once (at shutdown).
  void RunExitPage();

  // Captions of the game saves in save.dat, by slot.
  std::vector<std::pair<std::string, int32_t>> saveTitles;
  void ReadSaveTitles();

 private:
  void Load();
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
};

}  // namespace kova
