// Media items and their managers: one item per playing file, made by the manager of its kind
// (Windows Media, Ogg and wave, CD audio, MIDI; video comes later) and driven by the sound
// component and the films' sound tracks. Managers pause their items when the window loses the
// focus and when the title switches sound off, each with a mark of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "media/pcm.h"
#include "media/voice.h"

namespace kova {

class MidiHost;
class MovieHost;
class TMovie;
class TNxBigStream;
class TitleFiles;
class TMediaManager;
class TMidiManager;
class TVideoItem;
class TVideoManager;
class TDIBX;
struct Rect;

// Hundredths of a decibel: 0 full volume, -10000 silence.
inline constexpr int32_t kSilentVolume = -10000;
// The program's own players treat anything quieter as this.
inline constexpr int32_t kQuietestVolume = -5000;

class TDMediaItem {
 public:
  explicit TDMediaItem(TMediaManager& manager) : manager_(&manager) {}
  virtual ~TDMediaItem() = default;
  TDMediaItem(const TDMediaItem&) = delete;
  TDMediaItem& operator=(const TDMediaItem&) = delete;

  virtual bool GetAutoRepeat() const { return false; }
  virtual void SetAutoRepeat(bool) {}
  virtual int32_t GetPan() const { return 0; }
  virtual int32_t GetVolume() const { return 0; }
  virtual void SetPan(int32_t) {}
  virtual void SetVolume(int32_t) {}
  virtual int32_t GetPosition() const { return 0; }
  virtual void SetPosition(int32_t) {}
  virtual int32_t GetLength() const { return 0; }
  // True once per end (the ended latch); setting the position clears it.
  virtual bool IsEnd() { return false; }
  virtual void ResetEnd(bool) {}
  virtual bool IsPlaying() const { return false; }
  virtual bool IsPaused() const { return false; }
  // Starts (or continues) playing; while the manager is switched off the request is remembered.
  void Play();
  virtual void Pause() {}
  // MIDI items take volumes on another scale.
  virtual bool IsMidi() const { return false; }
  TMediaManager& Manager() const { return *manager_; }

 protected:
  // Plays now, whatever the manager's switches.
  virtual void Start() {}

 private:
  friend class TMediaManager;
  TMediaManager* manager_;
  // Paused by the window's loss of focus / by the sound switch, to be played again; asked to
  // play while switched off.
  bool focusMark_ = false, switchMark_ = false, playRequested_ = false;
};

// What managers need of the player: the title's files, the mixers, the settings.
struct MediaContext {
  TitleFiles* files = nullptr;
  LibraryMixer* library = nullptr;
  // The wave-output mixer, opened on first use; none plays nothing on that path.
  TWavOut* waveOut = nullptr;
  // The MIDI sequencer's output, clock and beat; none: MIDI items play nothing.
  MidiHost* midi = nullptr;
  // Opens movies (none: no movie plays); tests put fakes here.
  std::function<std::unique_ptr<TMovie>(std::unique_ptr<TNxBigStream> source, const std::string& name)>
      openMovie;
  // A stream over a title file without reading it whole (archive entries as ranges); none: the
  // file is read into memory.
  std::function<std::unique_ptr<TNxBigStream>(const std::string& name)> openStream;
  // The real file on disk of a title file (extracted from the archive when needed): Windows
  // Media movies are read from one. Empty: none.
  std::function<std::filesystem::path(const std::string& name)> realPath;
  // [Sound] DirectSound of game.ini: Ogg and wave items through the library (on) or through
  // the wave-output mixer (off).
  bool useLibraryForOgg = true;
  // Opens decoders (none: OpenPcmDecoder); tests put raw PCM decoders here.
  std::function<std::unique_ptr<PcmDecoder>(std::shared_ptr<const Bytes> file, MediaKind kind,
                                            const std::string& name)>
      openDecoder;
};

class TMediaManager {
 public:
  explicit TMediaManager(MediaContext& context) : context_(&context) {}
  virtual ~TMediaManager();
  TMediaManager(const TMediaManager&) = delete;
  TMediaManager& operator=(const TMediaManager&) = delete;

  // A new item of the file (a title name); nil when this manager makes none of it. Throws
  // MediaError for a file that cannot be decoded.
  virtual TDMediaItem* Add(const std::string& name) = 0;
  void Remove(TDMediaItem* item);
  void Clear();
  // The window lost / regained the focus: items playing then are paused and played again.
  void Suspend();
  void Resume();
  // The scene's sound switch.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  bool Suspended() const { return suspended_; }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  bool HasItem(const TDMediaItem* item) const;

 protected:
  TDMediaItem* Adopt(std::unique_ptr<TDMediaItem> item);
  // The items in the order they were made.
  const std::vector<std::unique_ptr<TDMediaItem>>& Items() const { return items_; }
  // The whole file; nil when the title has no such file or the name would leave its folders.
  std::shared_ptr<const Bytes> ReadTitleFile(const std::string& name) const;
  std::unique_ptr<PcmDecoder> OpenDecoder(std::shared_ptr<const Bytes> file, MediaKind kind,
                                          const std::string& name) const;
  MediaContext& Context() const { return *context_; }

 private:
  friend class TDMediaItem;
  MediaContext* context_;
  std::vector<std::unique_ptr<TDMediaItem>> items_;
  bool enabled_ = true, suspended_ = false;
};

// An item played by a library voice.
class TLibraryItem : public TDMediaItem {
 public:
  TLibraryItem(TMediaManager& manager, std::unique_ptr<LibraryVoice> voice);
  bool GetAutoRepeat() const override { return voice_->AutoRepeat(); }
  void SetAutoRepeat(bool on) override { voice_->SetAutoRepeat(on); }
  int32_t GetPan() const override { return voice_->Pan(); }
  int32_t GetVolume() const override { return voice_->Volume(); }
  void SetPan(int32_t v) override { voice_->SetPan(v); }
  void SetVolume(int32_t v) override { voice_->SetVolume(v); }
  int32_t GetPosition() const override { return voice_->PositionMs(); }
  void SetPosition(int32_t ms) override;
  int32_t GetLength() const override { return voice_->LengthMs(); }
  bool IsEnd() override;
  bool IsPlaying() const override { return voice_->IsPlaying(); }
  bool IsPaused() const override { return voice_->IsPaused(); }
  void Pause() override { voice_->Pause(); }

 protected:
  void Start() override { voice_->Play(); }
  LibraryVoice& Voice() const { return *voice_; }

 private:
  std::unique_ptr<LibraryVoice> voice_;
  bool endReported_ = false;
};

// An Ogg or wave item played by the wave-output mixer.
class TOggWaveItem : public TDMediaItem {
 public:
  TOggWaveItem(TMediaManager& manager, std::unique_ptr<PcmDecoder> stream, TWavOut& out);
  ~TOggWaveItem() override;
  bool GetAutoRepeat() const override { return repeat_; }
  void SetAutoRepeat(bool on) override;
  int32_t GetVolume() const override { return volume_; }
  void SetVolume(int32_t v) override;
  int32_t GetPosition() const override;
  void SetPosition(int32_t ms) override;
  int32_t GetLength() const override { return stream_->LengthMs(); }
  bool IsEnd() override;
  bool IsPlaying() const override;
  bool IsPaused() const override { return paused_; }
  void Pause() override;

 protected:
  void Start() override;

 private:
  // Source bytes per second of the stream.
  int64_t BytesPerSecond() const;

  std::unique_ptr<PcmDecoder> stream_;
  TWavOut* out_;
  TWavBuffer* buffer_;
  bool paused_ = false, repeat_ = false;
  int32_t volume_ = 0;
};

// The managers of one player and the dispatch of a name to them.
class MediaManagers {
 public:
  explicit MediaManagers(MediaContext context);
  ~MediaManagers();
  // The item of a title file by its extension (".ogg"/".wav" Ogg, ".wma"/".asf"/".wmv" Windows
  // Media, ".mid"/".sgt" MIDI, "CD_n" CD audio); nil when none plays it. Names the title does not
  // have give none, except "CD_" names. Throws MediaError for a damaged file.
  TDMediaItem* Add(const std::string& name);
  // Gives the item back to its manager, which frees it.
  void Release(TDMediaItem* item);
  void Suspend();
  void Resume();
  void SetEnabled(bool on);
  bool Enabled() const;
  // The length of a file in ms, by a temporary item (0 when none plays it); cached per name.
  int32_t LengthOf(const std::string& name);
  // Which manager a name goes to (tests, tools): "wmp", "ogg", "cdda", "midi" or "".
  static std::string KindOf(const std::string& name);

  // A movie of a title file, shown as an overlay or (noOverlay) as a picture of the scene; nil
  // when none plays it. Throws MediaError for a file that cannot be opened or decoded.
  TVideoItem* AddVideo(const std::string& name, bool noOverlay);
  // A movie's length in ms by a temporary item (0 when none opens); cached per name.
  int32_t VideoLengthOf(const std::string& name);
  // Draws the visible overlay movies into the screen within `clips`.
  void DrawOverlays(TDIBX& target, std::span<const Rect> clips) const;
  // Around display changes.
  void SuspendVideos();
  void ResumeVideos();

  // The MIDI devices (@MidiPorts, @MidiPort): names in CP932, 0 the mapper.
  int MidiDeviceCount() const;
  std::string MidiDeviceName(int index) const;
  int MidiDevice() const;
  void SetMidiDevice(int index);

 private:
  TMediaManager* ManagerOf(const std::string& name) const;

  MediaContext context_;
  // Video, Windows Media, Ogg, CD audio, MIDI: the order of the media start-up.
  std::vector<std::unique_ptr<TMediaManager>> managers_;
  TVideoManager* video_;
  TMidiManager* midi_;
  std::vector<std::pair<std::string, int32_t>> lengths_, videoLengths_;
};

}  // namespace kova
