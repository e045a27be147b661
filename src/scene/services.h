// What commands and controls reach of the player: files, pictures, the scene and the
// transitions, and the slots later subsystems fill (glyphs, text history, media). One belongs to
// one player; commands get it when their page is loaded, controls through their scene.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kova {

class TCustomDIBX;
class TCustomWipe;
class TKovaBaseList;
class TVellCollection;
class TVrFileManager;
class TitleFiles;
class TCustomParam;
class TPage;
struct PageExpr;

// Filled by subsystems not built yet; they stay empty until then.
class TFontPixelManager;
class TextHistory;
class MediaManagers;
class FilmSound;
class EffectRandom;
class HttpRequests;

// Reads novel text aloud: message boxes hand it each page as the page starts typing.
class ReadAloud {
 public:
  virtual ~ReadAloud() = default;
  // Whether ruby is read instead of the text it stands over.
  virtual bool ReadsRuby() const = 0;
  // A page of the box `source` started typing: its text (CP932, lines ending in CR LF) replaces
  // whatever is being read.
  virtual void ReadPage(uint32_t source, const std::string& cp932) = 0;
  // The box's page was skipped or went away: reading it stops (another box's page goes on).
  virtual void Stop(uint32_t source) = 0;
};

struct SceneServices {
  using WipeFactory = std::function<std::unique_ptr<TCustomWipe>(
      int type, TCustomDIBX& target, const TCustomDIBX& outgoing, const TCustomDIBX& incoming)>;

  TitleFiles* files = nullptr;
  TVellCollection* pictures = nullptr;
  TKovaBaseList* scene = nullptr;
  WipeFactory transitions;
  // Evaluates a script expression (a picture's last-frame wait); none, or no result, gives no
  // value.
  std::function<const TCustomParam*(const PageExpr&)> evaluate;
  // Sets the selection variables (text and index) that map images and menus report choices in.
  std::function<void(const std::string& text, int32_t index)> setSelection;
  // Whether the running command holds events back (a message box then does not wait for the
  // event it queued itself).
  std::function<bool()> eventsBlocked;
  // The text form of an expression's value, for variables shown inside message texts; none when
  // it does not compile or gives no value.
  std::function<std::optional<std::string>(const std::string& expression)> evaluateText;
  // The wait of message text without a WAIT tag (the title's text delay).
  std::function<int32_t()> textWait;
  // Script pages by name for message data and the text history: a fresh copy loaded through
  // the file manager (throws, or gives none, when it cannot be loaded), and a page the
  // interpreter holds loaded now (none when it holds none; valid only during the call).
  std::function<std::unique_ptr<TPage>(const std::string& name)> loadPage;
  std::function<const TPage*(const std::string& name)> loadedPage;
  TFontPixelManager* glyphs = nullptr;
  TextHistory* history = nullptr;
  MediaManagers* media = nullptr;
  // The sound a film's sound track plays, made in the main scene from its source (an absolute
  // title name); none, or a maker giving none, plays nothing. The sound component provides it.
  std::function<std::unique_ptr<FilmSound>(const std::string& source)> filmSounds;
  // The shell's game clock in ms (fades and timers measure by it); none reads 0.
  std::function<int32_t()> gameClock;
  // A line for the trace (media that cannot be opened, ...); none: dropped.
  std::function<void(const std::string& line)> traceNote;
  // Downloads of HTTP components; none: every request fails at once.
  HttpRequests* http = nullptr;
  // Whether the player is shutting down (completions then post no events); none: never.
  std::function<bool()> terminating;
  // Fire noise, particle spawns and the particle laws draw from it; none draws zeros.
  EffectRandom* effectRandom = nullptr;
  // Message pages are read aloud through it; none: they are only shown.
  ReadAloud* readAloud = nullptr;
};

// The effects' random source of a scene: its services' one, or a source of zeros for scenes
// without services (tools, tests).
EffectRandom& EffectRandomOf(const TKovaBaseList* scene);

}  // namespace kova
