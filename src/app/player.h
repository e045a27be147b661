// The player: every subsystem of one running title, created in start-up order and freed in
// reverse, the frame loop with its phases, and the registries each subsystem fills.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/player_io.h"
#include "app/settings.h"
#include "common/effect_random.h"
#include "common/prompt.h"
#include "expr/params.h"
#include "expr/sysfunc.h"
#include "expr/sysvars.h"
#include "expr/tables.h"
#include "gfx/screen_manager.h"
#include "gfx/vell_collection.h"
#include "platform/clock.h"
#include "platform/curl_http.h"
#include "platform/desktop_launcher.h"
#include "platform/display_modes.h"
#include "platform/discs.h"
#include "platform/instance_lock.h"
#include "platform/gamepad_pointer.h"
#include "platform/scripted_prompt.h"
#include "platform/sdl_prompt.h"
#include "platform/stop_signals.h"
#include "media/audio_output.h"
#include "media/media_item.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "script/callman.h"
#include "script/page.h"
#include "script/project.h"
#include "script/save_parts.h"
#include "text/font_pixels.h"
#include "text/history.h"
#include "vfs/file_manager.h"

namespace kova {

class PageReader;
class SdlCursor;
class SdlGamepads;
class SdlWindow;
class SpeechService;

struct PlayerOptions {
  std::vector<std::filesystem::path> folders;  // the folder parameters; empty: beside the program
  std::filesystem::path exePath;               // the running program
  bool headless = false;
  std::optional<int64_t> frames;  // stop after this many frames
  int32_t stepMs = 16;            // game time per frame when headless
  std::filesystem::path traceFile;
  std::filesystem::path dumpVarsAtExit;
  std::vector<std::pair<int64_t, std::filesystem::path>> dumpVarsAt;  // after frame N
  std::vector<PromptAnswer> answers;
  std::vector<std::filesystem::path> discRoots;
  // Headless runs default to seed 0 and 2000-01-01T00:00:00 plus play time; windowed runs seed
  // from the time of day and read the real date. Either given overrides in any run.
  std::optional<uint32_t> seed;
  std::optional<std::string> date;  // YYYY-MM-DDTHH:MM:SS
  std::filesystem::path inputFile;  // scripted input: FRAME EVENT [ARGS] per line
  std::vector<std::pair<int64_t, std::filesystem::path>> screenshots;  // after frame N, PNG
  std::vector<std::pair<int64_t, std::filesystem::path>> dumpSceneAt;  // after frame N, JSON
  std::filesystem::path eventLog;
  // One line per change of the mouse cursor shown: FRAME custom FILE, FRAME arrow, FRAME failed
  // FILE.
  std::filesystem::path cursorLog;
  // The machine's clocks for windowed runs; tests give a fake one. Null: the system's.
  TimeSource* time = nullptr;
  // Whether a windowed run tries to open a window at all (tests of windowed timing say no).
  bool openWindow = true;
  // Where save.dat goes instead of the title's own place.
  std::filesystem::path saveDir;
  // No sound device even in a window (--no-audio); every sample taken, appended to a WAV file
  // (--audio-capture).
  bool noAudio = false;
  std::filesystem::path audioCapture;
  // One line per request to the desktop: FRAME openurl URL, FRAME wallpaper NAME STYLE, FRAME
  // warp X Y (--platform-log).
  std::filesystem::path platformLog;
  // The full-screen modes a headless run reports (--display-modes); a window asks the display.
  std::vector<DisplayMode> displayModes;
  // Runs after the last frame with the title's variables, functions and tables (kova eval
  // --title); then, without `finish`, the player stops without the exit page and without
  // writing the status data.
  std::function<void(TParamCollection& vars, TSysFuncMan& funcs, TDBManager& tables)> inspect;
  bool finish = true;
  // The window's scale (--scale): 0 the largest that fits; none: game.ini's.
  std::optional<int32_t> scale;
  // Message pages read aloud whatever game.ini says (--speak), and each utterance written as a
  // line of UTF-8 (--speech-log).
  bool speak = false;
  std::filesystem::path speechLog;
};

// The exit code of a player started while another one runs the same title folder.
inline constexpr int kExitAlreadyRunning = 3;

class Player {
 public:
  // Creates the subsystems and fills the registries; the title itself starts in Run.
  explicit Player(PlayerOptions options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts the title and plays it; the process exit code (0 after Terminate or the frame
  // limit).
  int Run();

  // This player's registries, for the subsystems that plug in (and tests) before Run.
  CommandFactory& Commands() { return commands_; }
  ControlTypes& Controls() { return controlTypes_; }
  SysVarRegistry& SysVars() { return sysVars_; }
  TSysFuncMan& Functions() { return funcs_; }
  SaveParts& GameSaveParts() { return saveParts_; }
  SaveParts& StatusParts() { return statusParts_; }
  // The running project (after Run started it), for tests that drive saves directly.
  TProject* Project() { return project_.get(); }
  SceneServices& Services() { return services_; }
  // Media and audio plug into the frame here: the media step runs after the interpreter, the
  // audio step after the present. Empty until they exist.
  void SetMediaHook(std::function<void()> step) { mediaHook_ = std::move(step); }
  void SetAudioHook(std::function<void()> step) { audioHook_ = std::move(step); }

  const TParamCollection& Variables() const { return vars_; }
  const TKovaBaseList& Scene() const { return scene_; }
  const ShellClock& Shell() const { return shell_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using OutputFile = std::unique_ptr<std::FILE, FileCloser>;
  static OutputFile OpenOutput(const std::filesystem::path& path);

  // Start-up.
  bool AcquireInstanceLock();
  void RegisterTitleData(ProjectOptions& po);
  void RegisterSubsystems();
  void RegisterSaveParts();
  // Whether a title file can be read, asking for its disc through the interpreter when one runs.
  bool EnsureTitleFile(const std::string& name);
  void ChooseTimeAndChance();
  void OpenEventLog();
  bool StartProject();
  void CreateScreen();
  void OpenWindow();
  void LabelDock();
  // The functions and variables that reach the desktop: display modes, saved screens, links,
  // the pointer, the installed faces.
  void RegisterDesktop();
  void PlatformLog(const std::string& line);
  // Reading pages aloud and the game controllers, as game.ini and the options ask.
  void StartAccessories();
  void StartReadAloud();
  void StartGamepads();
  void ApplyScriptedPad(const ScriptedInput& e);
  void ApplyGamepad(InputFrame& in);
  void ToggleFullScreen();
  // F12: the screen after this turn goes to the pictures folder.
  void TakeScreenshot();

  // One turn of the loop: a frame of play when active and the clock accepts it.
  void Turn();
  InputFrame GatherInput();
  void ApplyScriptedInput(InputFrame& in);
  void ApplyWindowInput(InputFrame& in);
  void AskToClose();
  void WriteOutputsAfterTurn();

  // The phases of a frame, in order.
  void FrameStep(const InputFrame& in);
  void AgeWorkFiles();
  void RefreshInput(const InputFrame& in);
  void RunInterpreter();
  void UpdateMedia();
  void StartMedia();
  // The window gained or lost the focus: keys are released and the media pause or resume.
  void SetActive(bool active);
  void UpdateScene();
  bool ProcessPending();
  void Draw();
  void Present();
  std::optional<Rect> TypingCaret();

  PlayerOptions options_;
  // Taken before any part of SDL starts, which would otherwise claim the signals.
  StopSignals stopSignals_;
  SystemTimeSource systemTime_;
  TimeSource& time_;
  OutputFile traceOut_, eventOut_, cursorOut_, platformOut_, speechOut_;
  Trace trace_;
  InstanceLock lock_;
  ScriptedPrompt scriptedPrompt_;
  SdlPrompt desktopPrompt_;
  Prompt& prompt_;
  MountedDiscs discs_;

  // The subsystems, in start-up order.
  TVrFileManager files_;
  ShellClock shell_;
  std::unique_ptr<Clock> clock_;
  CommandFactory commands_;
  ControlTypes controlTypes_;
  SysVarRegistry sysVars_;
  SaveParts saveParts_;
  SaveParts statusParts_;
  TParamCollection vars_;
  TSysFuncMan funcs_;
  SeededEffectRandom effectRandom_;
  // Pictures in the scene hold frames of the cache, so the cache outlives the scene.
  TVellCollection pictures_;
  // Items of the managers play through the output's mixers, and sounds in the scene hold items,
  // so the output outlives the managers and the managers the scene. None until the media
  // start-up.
  GameSettings settings_;  // game.ini, read at the media start-up
  std::unique_ptr<AudioOutput> audio_;
  std::unique_ptr<MediaManagers> media_;
  // Glyphs of text controls; the scene's labels and boxes render through it.
  TFontPixelManager glyphs_;
  // The text history and read marks; boxes of the scene report to them.
  TextRecords textRecords_;
  // The scripts' tables; game saves and the status data carry them.
  TDBManager tables_;
  // HTTP components of the scene cancel their transfers when they go, so the downloads outlive
  // the scene.
  CurlHttp http_;
  // Message boxes stop their reading when they go, so the reader outlives the scene.
  std::unique_ptr<SpeechService> speech_;
  std::unique_ptr<PageReader> reader_;
  TKovaBaseList scene_;
  SceneServices services_;
  std::unique_ptr<TProject> project_;
  std::unique_ptr<TScreenManager> screens_;
  std::function<void()> mediaHook_, audioHook_;

  // The desktop, when a window could be opened, and the headless stand-ins.
  std::unique_ptr<TMemoryPresentTarget> memoryTarget_;
  std::unique_ptr<SdlWindow> window_;
  std::unique_ptr<TPresentTarget> windowTarget_;
  PlayerCursors cursors_;
  std::unique_ptr<SdlCursor> cursorDisplay_;

  std::vector<ScriptedInput> input_;
  size_t nextInput_ = 0;
  int64_t frame_ = 0;  // turns of the loop
  bool active_ = true;
  int32_t skipDraw_ = 0;     // the frame after a game load is not drawn
  bool fullScreen_ = false;  // @FullScr without a window
  std::vector<DisplayMode> displayModes_;
  int32_t displayModeIndex_ = -1;
  DesktopLauncher launcher_;
  std::unique_ptr<SdlGamepads> pads_;
  GamepadPointer padPointer_;
  Point pointer_;               // where the mouse is, in title pixels
  int64_t padClockMs_ = -1;     // the machine's time at the last controller step (window)
  bool screenshotWanted_ = false;
  std::optional<long double> stamp_;  // the frame's date, read once per play-time change
  int32_t stampClock_ = 0;
};

}  // namespace kova
