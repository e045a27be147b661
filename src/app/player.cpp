#include "app/player.h"

#include <fstream>

#include "app/page_reader.h"
#include "app/settings.h"
#include "app/title_paths.h"
#include "common/cp932.h"
#include "common/virtual_keys.h"
#include "expr/table_funcs.h"
#include "gfx/wipe.h"
#include "platform/display_modes.h"
#include "platform/sdl_cursor.h"
#include "platform/sdl_gamepads.h"
#include "platform/sdl_window.h"
#include "platform/speech_service.h"
#include "media/film_sound.h"
#include "media/sound.h"
#include "scene/cinema.h"
#include "scene/control_types.h"
#include "scene/scene_commands.h"
#include "scene/scene_dump.h"
#include "scene/scene_sysvars.h"
#include "text/coverage_text.h"
#include "text/text_commands.h"
#include "text/menu_commands.h"
#include "text/text_controls.h"
#include "text/text_field.h"
#include "script/game_parts.h"
#include "script/script_sysvars.h"
#include "vfs/file_stream.h"

namespace kova {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeadlessDate = "2000-01-01T00:00:00";

// Presents into the window's texture.
class WindowTarget : public TPresentTarget {
 public:
  explicit WindowTarget(SdlWindow& w) : window_(w) {}
  void Present(const TDIBX& picture, std::span<const Rect> rects) override {
    window_.Present([&](int32_t y) { return reinterpret_cast<const uint32_t*>(picture.Row(y)); },
                    std::vector<Rect>(rects.begin(), rects.end()));
  }

 private:
  SdlWindow& window_;
};

std::vector<ScriptedInput> ReadScriptedInput(const fs::path& file) {
  if (file.empty()) return {};
  std::ifstream f(file, std::ios::binary);
  if (!f) throw Error("cannot read " + file.string());
  return ParseScriptedInput(std::string(std::istreambuf_iterator<char>(f), {}));
}

// The folder that names the title: the first folder given, else the program's own.
fs::path TitleFolder(const PlayerOptions& o) {
  return o.folders.empty() ? o.exePath.parent_path() : o.folders.front();
}

}  // namespace

Player::OutputFile Player::OpenOutput(const fs::path& path) {
  if (path.empty()) return nullptr;
  OutputFile f(std::fopen(path.c_str(), "w"));
  if (!f) throw Error("cannot write " + path.string());
  return f;
}

Player::Player(PlayerOptions options)
    : options_(std::move(options)),
      time_(options_.time ? *options_.time : systemTime_),
      traceOut_(OpenOutput(options_.traceFile)),
      eventOut_(OpenOutput(options_.eventLog)),
      cursorOut_(OpenOutput(options_.cursorLog)),
      platformOut_(OpenOutput(options_.platformLog)),
      speechOut_(OpenOutput(options_.speechLog)),
      trace_(traceOut_.get()),
      scriptedPrompt_(std::deque<PromptAnswer>(options_.answers.begin(), options_.answers.end()),
                      stderr),
      prompt_(!options_.headless && SdlPrompt::Available() ? static_cast<Prompt&>(desktopPrompt_)
                                                           : scriptedPrompt_),
      discs_(options_.discRoots),
      files_(prompt_, discs_),
      vars_(&sysVars_),
      pictures_(&files_),
      scene_(controlTypes_, 640, 480),
      cursors_(files_, vars_, cursorOut_.get(), frame_),
      input_(ReadScriptedInput(options_.inputFile)) {
  ChooseTimeAndChance();
  RegisterSubsystems();
  OpenEventLog();
  scene_.SetCursorHost(&cursors_);
}

Player::~Player() {
  // The scene outlives the cursor slot and the reader it points at.
  scene_.SetCursorHost(nullptr);
  services_.readAloud = nullptr;
}

// Hardened: headless runs never read the machine's clocks, because the same title, seed and date
// must give the same run. Windowed runs count wall time and draw different numbers each time.
void Player::ChooseTimeAndChance() {
  if (options_.headless)
    clock_ = std::make_unique<StepClock>(options_.stepMs);
  else
    clock_ = std::make_unique<WallClock>(time_);

  const uint32_t seed =
      options_.seed ? *options_.seed : options_.headless ? 0 : time_.UtcMsOfDay();
  funcs_.SetRandomSeed(seed);
  effectRandom_.Seed(seed);

  std::optional<long double> date;
  if (options_.date) {
    date = ParseDate(*options_.date);
    if (!date) throw Error("--date needs YYYY-MM-DDTHH:MM:SS, not " + *options_.date);
  } else if (options_.headless) {
    date = ParseDate(kHeadlessDate);
  }
  if (date) {
    UsePlayTimeDates(sysVars_, shell_, *date);
  } else {
    // The frame's date is read once for every change of the play time, so that all date
    // variables of one frame agree.
    sysVars_.SetDateTime([this] {
      if (!stamp_ || stampClock_ != shell_.gameClock) {
        stamp_ = time_.LocalNow();
        stampClock_ = shell_.gameClock;
      }
      return *stamp_;
    });
  }
  // A given date moves the calendar only; @PCTickCount stays the machine's in a windowed run.
  if (!options_.headless)
    sysVars_.SetTick([this] { return static_cast<uint32_t>(time_.MonotonicMs()); });
  else
    sysVars_.SetTick([this] { return static_cast<uint32_t>(shell_.gameClock); });
}

void Player::RegisterSubsystems() {
  RegisterSceneControls(controlTypes_);
  RegisterTextControls(controlTypes_);
  RegisterMediaControls(controlTypes_);
  services_.files = &files_;
  services_.pictures = &pictures_;
  services_.scene = &scene_;
  services_.effectRandom = &effectRandom_;
  services_.http = &http_;
  services_.terminating = [this] { return shell_.terminating; };
  services_.gameClock = [this] { return static_cast<int32_t>(shell_.gameClock); };
  services_.traceNote = [this](const std::string& line) {
    trace_.Note(static_cast<int32_t>(shell_.gameClock), line);
  };
  services_.filmSounds = [this](const std::string& source) { return MakeFilmSound(scene_, source); };
  services_.transitions = [this](int type, TCustomDIBX& target, const TCustomDIBX& outgoing,
                                   const TCustomDIBX& incoming) {
    WipeContext context;
    context.files = &files_;
    context.ensureFile = [this](const std::string& name) { return EnsureTitleFile(name); };
    context.protectionCode = pictures_.ProtectionCode();
    // Hardened: random transitions draw from the player's seeded generator (the one behind the
    // script's Random) instead of one seeded from the clock, so headless runs with --seed repeat.
    context.random = [this](int32_t n) { return funcs_.Random(n); };
    context.screenWidth = screens_ ? screens_->Width() : target.Width();
    context.screenHeight = screens_ ? screens_->Height() : target.Height();
    return CreateWipe(type, target, outgoing, incoming, context);
  };
  services_.evaluate = [this](const PageExpr& e) -> const TCustomParam* {
    TCallMan* cm = project_ ? project_->CallMan() : nullptr;
    return cm ? cm->Eval(e) : nullptr;
  };
  services_.setSelection = [this](const std::string& text, int32_t index) {
    vars_.selStr = text;
    vars_.selIndex = index;
  };
  services_.glyphs = &glyphs_;
  services_.textWait = [this] { return vars_.textDelay; };
  services_.evaluateText = [this](const std::string& text) -> std::optional<std::string> {
    try {
      TKovaParser expr = CompileExpression(text);
      expr.Evaluate(vars_, funcs_);
      if (const TCustomParam* result = expr.Result()) return result->AsStr();
    } catch (const Error&) {
      // A variable that does not compile shows nothing.
    }
    return std::nullopt;
  };
  services_.eventsBlocked = [this] {
    TCallMan* cm = project_ ? project_->CallMan() : nullptr;
    return cm && cm->EventsBlocked();
  };
  // Text history and read marks: pages by name for message data, the history format.
  services_.loadPage = [this](const std::string& name) {
    auto page = std::make_unique<TPage>(name);
    page->Load(files_.Load(name), commands_);
    return page;
  };
  services_.loadedPage = [this](const std::string& name) -> const TPage* {
    TCallMan* cm = project_ ? project_->CallMan() : nullptr;
    for (size_t i = 0; cm && i < cm->PageCount(); ++i)
      if (cp932::EqualNoCase(cm->CachedPage(i).Name(), name)) return &cm->CachedPage(i);
    return nullptr;
  };
  services_.history = &textRecords_;
  textRecords_.History().SetSources(TextPagesOf(&services_), [this] { return vars_.history; });
  RegisterHistorySysVars(sysVars_, textRecords_.History());
  scene_.SetServices(&services_);
  // Motion files (.kmt) of controls are films read through the title's files.
  scene_.SetFilmLoader(TitleFilmLoader());

  RegisterShellSysVars(sysVars_, shell_);
  RegisterInterpreterSysVars(sysVars_, [this] { return project_ ? project_->CallMan() : nullptr; });
  RegisterSceneSysVars(sysVars_, scene_);
  // The scene's sound switch: every manager's, on at start.
  sysVars_.Register(kSysSoundON, SysVarSource::Int(
                                     [this] { return static_cast<int32_t>(!media_ || media_->Enabled()); },
                                     [this](int32_t v) {
                                       if (media_) media_->SetEnabled(v != 0);
                                     }));
  // The MIDI devices: a name written selects that device; an unknown name is ignored.
  sysVars_.Register(kSysMidiPort, SysVarSource::Str(
                                      [this] { return media_ ? media_->MidiDeviceName(media_->MidiDevice()) : std::string(); },
                                      [this](const std::string& name) {
                                        if (!media_) return;
                                        for (int i = 0; i < media_->MidiDeviceCount(); ++i)
                                          if (cp932::EqualNoCase(media_->MidiDeviceName(i), name)) {
                                            media_->SetMidiDevice(i);
                                            return;
                                          }
                                      }));
  sysVars_.Register(kSysMidiPorts, SysVarSource::List(
                                       [this] { return media_ ? media_->MidiDeviceCount() : 0; },
                                       [this](int i) { return media_ ? media_->MidiDeviceName(i) : std::string(); }));
  sysVars_.Register(kSysFullScr,
                    SysVarSource::Int([this] { return static_cast<int32_t>(fullScreen_); },
                                      [this](int32_t v) { fullScreen_ = v != 0; }));

  funcs_.SetFileAccess(&files_);
  RegisterDesktop();
  RegisterScriptCommands(commands_);
  RegisterSceneCommands(commands_, controlTypes_, services_);
  RegisterTextCommands(commands_, services_);
  RegisterMenuCommands(commands_, services_);
  RegisterSceneFunctions(funcs_, scene_);
  RegisterMenuFunctions(funcs_, scene_);
  // A TSV file is read as a whole file is: its disc asked for when needed; a file that cannot be
  // read gives false like a missing one, as no table function raises an error.
  RegisterTableFunctions(funcs_, tables_, [this](const std::string& name) -> std::optional<Bytes> {
    if (!EnsureTitleFile(name)) return std::nullopt;
    try {
      return files_.Load(name);
    } catch (const Error&) {
      return std::nullopt;
    }
  });
  RegisterSaveParts();
}

bool Player::EnsureTitleFile(const std::string& name) {
  TCallMan* cm = project_ ? project_->CallMan() : nullptr;
  return cm ? cm->EnsureFile(name) : files_.FileExists(name);
}

// The order of the parts is the order of the records in save.dat.
void Player::RegisterSaveParts() {
  saveParts_.Add(MakeSceneSavePart(scene_));
  saveParts_.Add(MakeHistorySavePart(textRecords_.History()));
  saveParts_.Add(MakeOldReadMarksPart());
  saveParts_.Add(MakeInterpreterSavePart([this] { return project_ ? project_->CallMan() : nullptr; }));
  saveParts_.Add(MakeGameVarsSavePart(vars_));
  saveParts_.Add(MakeTablesSavePart(tables_, false, 122));

  statusParts_.Add(MakeStatusVarsSavePart(vars_));
  statusParts_.Add(MakeReadListSavePart(textRecords_.ReadList()));
  statusParts_.Add(MakeReplayPart({.name = "picture cache",
                                   .present = {},
                                   .write = [this](ByteWriter& w) { pictures_.WriteState(w); },
                                   .check =
                                       [this](ByteReader& r, int version) {
                                         TVellCollection check(&files_);
                                         check.ReadState(r, version);
                                       },
                                   .apply = [this](ByteReader& r, int version) {
                                     pictures_.ReadState(r, version);
                                   }}));
  statusParts_.Add(MakeTablesSavePart(tables_, true, 102));
}

void Player::OpenEventLog() {
  if (!eventOut_) return;
  scene_.Events().SetObserver([this](const char* what, const QueuedEvent& e) {
    // A sender that is gone (or has no name) shows as "-", so every line splits alike.
    std::string sender = cp932::ToUtf8(scene_.ObjectName(e.sender));
    if (sender.empty()) sender = "-";
    std::string line = std::to_string(frame_) + " " + what + " " + sender + " " +
                       std::to_string(e.code) + " " + cp932::ToUtf8(e.handler);
    for (const std::string& a : e.args)
      line += " " + cp932::ToUtf8(a);
    std::fprintf(eventOut_.get(), "%s\n", line.c_str());
  });
}

// Hardened: the lock is keyed by the canonical title folder, and a second player says why and
// exits with 3, because two spellings of one folder must not run two players and a silent exit
// hides the cause.
bool Player::AcquireInstanceLock() {
  std::error_code ec;
  const fs::path folder = TitleFolder(options_);
  const fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (lock_.Acquire(InstanceLock::KeyOf((ec ? folder : canonical).string()))) return true;
  std::fprintf(stderr, "kova play: another player is already running %s\n", folder.c_str());
  return false;
}

// Registration fixes the search order: memory first, then the title's archives.
void Player::RegisterTitleData(ProjectOptions& po) {
  files_.AddArchive("");
  po.exeFolder = options_.exePath.parent_path();
  const TitlePaths paths = ResolveTitlePaths(options_.folders, options_.exePath, options_.saveDir);
  po.saveFile = paths.saveFile;
  po.makeSaveFolder = paths.playerFolders;
  po.gameParts = &saveParts_;
  po.statusParts = &statusParts_;
  po.tables = &tables_;
  if (options_.folders.empty()) {
    files_.SetBaseFolder(po.exeFolder);
    // The program itself may carry the title.
    try {
      TNxBigFileStream self(options_.exePath, TNxBigFileStream::Mode::kRead);
      char tail[2] = {};
      if (self.Size() >= 6) {
        self.SetPosition(self.Size() - 2);
        self.Read(tail, 2);
      }
      if (tail[0] == 'k' && tail[1] == 'v') files_.AddArchive(options_.exePath);
    } catch (const Error&) {
    }
    return;
  }
  po.folderGiven = true;
  files_.SetBaseFolder(options_.folders.front());
  for (const fs::path& f : options_.folders)
    if (DiskFolder(f).Exists("game.dat")) files_.AddArchive(*DiskFolder(f).Resolve("game.dat"));
}

bool Player::StartProject() {
  ProjectOptions po;
  RegisterTitleData(po);
  project_ = std::make_unique<TProject>(commands_, files_, vars_, funcs_, scene_.Events(), scene_,
                                        shell_, trace_, po);
  if (project_->Failed()) {
    // A stop the interpreter met loading the start page has been said already.
    if (!project_->Stopped())
      std::fprintf(stderr, "kova play: %s\n", project_->FailureMessage().c_str());
    return false;
  }
  RegisterProjectSysVars(sysVars_, project_->File());
  // Protected pictures of the title (and the screens it saves) are keyed by its code.
  pictures_.SetProtectionCode(project_->File().identCode);
  return true;
}

// The media start-up comes after the project, whose game.ini chooses the Ogg path; the screen
// is made inside it, and each step is noted in the trace in the order titles' traces show.
void Player::StartMedia() {
  const auto note = [this](const char* step) {
    trace_.Note(static_cast<int32_t>(shell_.gameClock), std::string("MediaInit.") + step);
  };
  // game.ini is read once here; the window takes its display settings from it too.
  settings_ = LoadGameSettings(SettingsFileOf(options_.folders, options_.exePath));
  const GameSettings& settings = settings_;
  note("kovaInit");
  note("kovaOggmanSetUseThread");
  note("TScreenManager.Create");
  CreateScreen();
  AudioOptions audio;
  audio.headless = options_.headless;
  audio.noAudio = options_.noAudio;
  audio.capture = options_.audioCapture.string();
  audio.delayMs = settings.delayTime;
  audio.soundFont = settings.soundFont;
  audio_ = std::make_unique<AudioOutput>(audio);
  MediaContext context;
  context.files = &files_;
  context.library = &audio_->Library();
  context.waveOut = &audio_->WaveOut();
  context.midi = audio_.get();
  context.realPath = [this](const std::string& name) { return files_.GetRealPath(name); };
  context.openMovie = [this](std::unique_ptr<TNxBigStream> source, const std::string& name) {
    return TMovie::Open(std::move(source), name, *audio_);
  };
  context.useLibraryForOgg = settings.useDirectSound;
  for (const char* manager :
       {"TVideoManager.Create", "TWmpManager.Create", "TOggManager.Create", "TCddaManager.Create",
        "TMidiManager.Create"})
    note(manager);
  media_ = std::make_unique<MediaManagers>(context);
  services_.media = media_.get();
  note("end");
}

void Player::CreateScreen() {
  const ProjectFile& file = project_->File();
  const int32_t width = file.screenWidth > 0 ? file.screenWidth : 640;
  const int32_t height = file.screenHeight > 0 ? file.screenHeight : 480;
  scene_.SetSize(width, height);
  screens_ = std::make_unique<TScreenManager>(width, height);
  scene_.SetDisplay(&screens_->BackBuffer());
  memoryTarget_ = std::make_unique<TMemoryPresentTarget>(width, height);
  screens_->SetTarget(memoryTarget_.get());
}

// The dock's exit and full-screen buttons are captioned with the player's own glyphs.
void Player::LabelDock() {
  const auto caption = [this](const char* utf8) {
    DockLabel label;
    try {
      const std::string font = cp932::FromUtf8("ＭＳ Ｐゴシック").value_or(std::string());
      CoverageImage image =
          RenderCoverageLine(glyphs_, cp932::FromUtf8(utf8).value_or(std::string()), font, 12);
      label.width = image.width;
      label.height = image.height;
      label.coverage = std::move(image.coverage);
    } catch (const Error& e) {
      std::fprintf(stderr, "kova play: dock captions: %s\n", e.what());
    }
    return label;
  };
  window_->SetDockLabels(caption("終了"), caption("画面切替"), caption("画面保存"));
}

// A desktop window when one can be opened; otherwise the run goes on without one.
void Player::OpenWindow() {
  if (options_.headless || !options_.openWindow) return;
  const ProjectFile& file = project_->File();
  const GameSettings& settings = settings_;
  WindowScaling scaling;
  scaling.scale = options_.scale.value_or(settings.scale);
  scaling.filter = settings.filter;
  scaling.wholeMultiplesInFullScreen = settings.integerScaling;
  try {
    window_ = std::make_unique<SdlWindow>(cp932::ToUtf8(file.title), screens_->Width(),
                                          screens_->Height(), scaling);
  } catch (const Error& e) {
    std::fprintf(stderr, "kova play: %s; playing without a window\n", e.what());
    return;
  }
  windowTarget_ = std::make_unique<WindowTarget>(*window_);
  screens_->SetTarget(windowTarget_.get());
  LabelDock();
  cursorDisplay_ = std::make_unique<SdlCursor>();
  cursors_.SetDisplay(cursorDisplay_.get());
  // Full screen is the desktop's own mode, letterboxed; the list of modes is what scripts see.
  int32_t desktopBits = 24;
  const auto listed = EnumerateDisplayModes(&desktopBits);
  const auto choice = ChooseDisplayModes(listed, screens_->Width(), screens_->Height(),
                                         file.fullScreenWidth, file.fullScreenHeight, desktopBits);
  displayModes_ = choice.modes;
  displayModeIndex_ = choice.preferred;
  sysVars_.Register(
      kSysFullScr, SysVarSource::Int([this] { return static_cast<int32_t>(window_->FullScreen()); },
                                     [this](int32_t v) { window_->SetFullScreen(v != 0); }));
}

int Player::Run() {
  if (!AcquireInstanceLock()) return kExitAlreadyRunning;
  // Hardened: a title that failed to start writes no status data, so a wrong folder never gets
  // a save.dat.
  if (!StartProject()) return 1;
  StartMedia();
  OpenWindow();
  StartAccessories();
  while (!shell_.terminating && (!options_.frames || frame_ < *options_.frames)) {
    Turn();
    // Hardened: a stop signal ends the title as its own exit does, without asking first, so a
    // logout or Ctrl+C is never held up by the exit question.
    if (stopSignals_.Requested()) shell_.terminating = true;
  }
  if (options_.inspect) options_.inspect(vars_, funcs_, tables_);
  if (options_.finish) {
    project_->RunExitPage();
    project_->SaveStatus();
  }
  // The capture's header gets its final sizes here.
  if (audio_) audio_->Stop();
  if (!options_.dumpVarsAtExit.empty())
    WriteFileAtomic(options_.dumpVarsAtExit, AsBytes(VariablesJson(vars_)));
  // The cursor display goes with the window; the slot forgets it first.
  cursors_.SetDisplay(nullptr);
  return project_->Stopped() ? 1 : 0;
}

// Each turn of the loop is one frame of --frames, --input and the dumps. An inactive player, or
// a turn the clock does not accept, runs no frame; its input still moves the mouse and releases
// buttons.
void Player::Turn() {
  ++frame_;
  const bool wasActive = active_;
  const InputFrame in = GatherInput();
  if (active_ && !wasActive) clock_->Resume();
  std::optional<int32_t> delta;
  if (active_ && !shell_.terminating) delta = clock_->BeginFrame();
  if (delta) {
    shell_.frameDelta = *delta;
    shell_.gameClock += *delta;
    if (audio_) audio_->BeginFrame(shell_.gameClock);
    FrameStep(in);
  } else {
    scene_.ApplyInput(in);
    if (!active_) clock_->Idle();
  }
  for (const auto& [at, path] : options_.dumpVarsAt)
    if (at == frame_) WriteFileAtomic(path, AsBytes(VariablesJson(vars_)));
  if (delta) clock_->EndFrame(project_->File().frameSleep);
  WriteOutputsAfterTurn();
  launcher_.Reap();
}

void Player::WriteOutputsAfterTurn() {
  if (screenshotWanted_) TakeScreenshot();
  for (const auto& [at, path] : options_.screenshots)
    if (at == frame_) WriteFileAtomic(path, ScreenPng(screens_->BackBuffer()));
  for (const auto& [at, path] : options_.dumpSceneAt)
    if (at == frame_) WriteFileAtomic(path, AsBytes(SceneJson(scene_)));
}

// What the window and the scripted input saw since the last turn of the loop.
InputFrame Player::GatherInput() {
  InputFrame in;
  ApplyScriptedInput(in);
  if (window_) ApplyWindowInput(in);
  if (pads_) ApplyGamepad(in);
  if (in.hasMouse) pointer_ = {in.mouseX, in.mouseY};
  in.active = active_;
  return in;
}

void Player::ApplyScriptedInput(InputFrame& in) {
  for (; nextInput_ < input_.size() && input_[nextInput_].frame <= frame_; ++nextInput_) {
    const ScriptedInput& e = input_[nextInput_];
    if (e.frame < frame_) continue;
    // Hardened: the screenshot key is the player's own; the title sees neither its press nor
    // its release.
    if ((e.event == "keydown" || e.event == "keyup") && e.a == kVkF12) {
      if (e.event == "keydown") screenshotWanted_ = true;
      continue;
    }
    if (e.event == "pad") {
      ApplyScriptedPad(e);
    } else if (e.event == "move") {
      in.hasMouse = true;
      in.mouseX = e.a;
      in.mouseY = e.b;
    } else if (e.event == "ldown" || e.event == "lup") {
      in.buttons.emplace_back(0, e.event == "ldown");
    } else if (e.event == "rdown" || e.event == "rup") {
      in.buttons.emplace_back(1, e.event == "rdown");
    } else if (e.event == "wheel") {
      ++(e.a > 0 ? in.wheelUp : in.wheelDown);
    } else if (e.event == "keydown" || e.event == "keyup") {
      in.keys.emplace_back(e.a, e.event == "keydown");
      if (e.event == "keydown") in.typing.push_back({FieldInput::kKey, e.a, {}, 0});
    } else if (e.event == "text") {
      in.typing.push_back({FieldInput::kText, 0, Cp932Dropping(e.text), 0});
    } else if (e.event == "compose") {
      in.typing.push_back({FieldInput::kCompose, 0, Cp932Dropping(e.text), e.a});
    } else if (e.event == "deactivate") {
      SetActive(false);
    } else if (e.event == "activate") {
      SetActive(true);
    }
  }
}

void Player::ApplyWindowInput(InputFrame& in) {
  for (const InputEvent& e : window_->Poll()) {
    switch (e.kind) {
      case InputEvent::kMove:
        in.hasMouse = true;
        in.mouseX = e.x;
        in.mouseY = e.y;
        break;
      case InputEvent::kButtonDown:
      case InputEvent::kButtonUp:
        if (e.button <= 2) {
          in.hasMouse = true;
          in.mouseX = e.x;
          in.mouseY = e.y;
          in.buttons.emplace_back(e.button - 1, e.kind == InputEvent::kButtonDown);
        }
        break;
      case InputEvent::kWheel:
        if (e.wheel != 0) ++(e.wheel > 0 ? in.wheelUp : in.wheelDown);
        break;
      case InputEvent::kKeyDown:
        if (!e.repeat) in.keys.emplace_back(e.vk, true);
        in.typing.push_back({FieldInput::kKey, e.vk, {}, 0});
        break;
      case InputEvent::kText:
        in.typing.push_back({FieldInput::kText, 0, Cp932Dropping(e.text), 0});
        break;
      case InputEvent::kCompose:
        in.typing.push_back({FieldInput::kCompose, 0, Cp932Dropping(e.text), e.caret});
        break;
      case InputEvent::kKeyUp:
        in.keys.emplace_back(e.vk, false);
        break;
      case InputEvent::kActivate:
        SetActive(true);
        break;
      case InputEvent::kDeactivate:
        SetActive(false);
        break;
      case InputEvent::kClose:
        AskToClose();
        break;
      case InputEvent::kScreenshot:
        screenshotWanted_ = true;
        break;
    }
  }
}

void Player::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active) scene_.ClearKeys();
  if (!media_) return;
  if (active)
    media_->Resume();
  else
    media_->Suspend();
}

void Player::AskToClose() {
  const std::string& title = project_->File().title;
  const std::string question = cp932::FromUtf8("「").value_or("") + title +
                               cp932::FromUtf8("」を終了しますか？").value_or("");
  if (prompt_.Ask(question, title, PromptIcon::kQuestion, PromptButtons::kOkCancel) ==
      PromptAnswer::kOk)
    shell_.terminating = true;
}

void Player::FrameStep(const InputFrame& in) {
  AgeWorkFiles();
  RefreshInput(in);
  RunInterpreter();
  if (shell_.terminating) return;
  UpdateMedia();
  UpdateScene();
  ++shell_.frameCount;
  if (ProcessPending()) skipDraw_ = 1;
  if (skipDraw_ > 0) {
    --skipDraw_;
    return;
  }
  Draw();
  Present();
}

void Player::AgeWorkFiles() {
  files_.Locks().AgeLocks(shell_.frameDelta);
  files_.Locks().FlushDeleteList();
}

void Player::RefreshInput(const InputFrame& in) {
  scene_.ProcessInput(in, shell_.frameDelta);
}

void Player::RunInterpreter() {
  project_->RunFrame();
}

void Player::UpdateMedia() {
  if (mediaHook_) mediaHook_();
}

void Player::UpdateScene() {
  // Downloads that ended post their events before the components update.
  http_.Pump();
  scene_.Update();
  // The frame's samples are taken with the states the script and the update left.
  if (audio_) audio_->EndFrame(shell_.gameClock);
}

bool Player::ProcessPending() {
  return project_->ProcessPending();
}

void Player::Draw() {
  scene_.Draw(screens_->BackBuffer());
  // Decision: overlay movies lie above everything the scene drew, and above a running
  // transition, as an overlay plane would.
  if (media_) media_->DrawOverlays(screens_->BackBuffer(), scene_.ActiveScreen().DirtyRects().Rects());
}

// Where the focused text field's caret is while it takes typing; none otherwise.
std::optional<Rect> Player::TypingCaret() {
  TKovaControl* f = scene_.Focus();
  return f && active_ ? f->TextInputCaret() : std::nullopt;
}

void Player::Present() {
  const bool copied =
      screens_->Present(scene_.ActiveScreen().DirtyRects().Rects(), scene_.TransitionRect());
  if (!copied && window_) {
    // Nothing changed, but the window still repaints its dock.
    const TDIBX& screen = screens_->BackBuffer();
    window_->Present([&](int32_t y) { return reinterpret_cast<const uint32_t*>(screen.Row(y)); },
                     {});
  }
  scene_.ClearDirty();
  if (window_) window_->SetTextInput(TypingCaret());
  if (audioHook_) audioHook_();
}

}  // namespace kova
