/*
 * Keeps media items, each owned by the manager of its kind, and drives them through two
 * independent stops: the window's focus (Suspend/Resume) and the sound switch (SetEnabled). An
 * item paused by either stop gets a mark, focusMark_ or switchMark_, and only marked items
 * restart, so items a script paused stay paused. When the other stop is still in force, the mark
 * passes to it instead of restarting the item. Managers read title files by name, refusing names
 * that leave the title, and open decoders through the context's hook when one is set.
 * MediaManagers picks a manager from the name's extension and caches lengths per name.
 */
#include "media/media_item.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/cp932.h"
#include "common/title_files.h"
#include "media/midi_item.h"
#include "media/video_item.h"

namespace kova {
namespace {

bool IsCdName(const std::string& name) {
  // rfind from index 0 is a prefix test: "CD_03" matches and "xCD_03" does not.
  return name.rfind("CD_", 0) == 0;
}

// Hardened: a name that begins with a path delimiter or a drive is refused, so titles never
// reach outside their folders for media.
bool LeavesTitle(const std::string& name) {
  // For example, "\\a.ogg", "/a.ogg" and "C:a.ogg" are refused, and so is any name whose second
  // character is a colon.
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
         (name.size() > 1 && name[1] == ':');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDMediaItem

void TDMediaItem::Play() {
  if (!manager_->Enabled()) {
    // Decision: a play asked for while sound is switched off starts when it is switched on,
    // like the items the switch paused.
    playRequested_ = true;
    return;
  }
  Start();
}

// ---------------------------------------------------------------------------------------------
// TMediaManager

TMediaManager::~TMediaManager() = default;

TDMediaItem* TMediaManager::Adopt(std::unique_ptr<TDMediaItem> item) {
  // The manager owns the item; the returned pointer stays valid until Remove or Clear.
  items_.push_back(std::move(item));
  return items_.back().get();
}

void TMediaManager::Remove(TDMediaItem* item) {
  // The item is destroyed here, so the caller's pointer is dangling afterwards.
  std::erase_if(items_, [item](const std::unique_ptr<TDMediaItem>& i) { return i.get() == item; });
}

bool TMediaManager::HasItem(const TDMediaItem* item) const {
  return std::any_of(items_.begin(), items_.end(),
                     [item](const std::unique_ptr<TDMediaItem>& i) { return i.get() == item; });
}

void TMediaManager::Clear() {
  items_.clear();
}

void TMediaManager::Suspend() {
  if (suspended_) return;
  suspended_ = true;
  // Only items that are playing and not paused are marked, so Resume leaves items the script
  // paused alone.
  for (auto& i : items_)
    if (i->IsPlaying() && !i->IsPaused()) {
      i->Pause();
      i->focusMark_ = true;
    }
}

void TMediaManager::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  for (auto& i : items_) {
    if (!i->focusMark_) continue;
    i->focusMark_ = false;
    // Muted by the switch while away: it waits for the switch, not for the focus.
    if (enabled_)
      i->Start();
    else
      i->switchMark_ = true;
  }
}

void TMediaManager::SetEnabled(bool on) {
  if (on == enabled_) return;
  if (!on) {
    // Each item this pauses gets switchMark_; enabled_ goes false only after the loop.
    for (auto& i : items_)
      if (i->IsPlaying() && !i->IsPaused()) {
        i->Pause();
        i->switchMark_ = true;
      }
    enabled_ = false;
    return;
  }
  enabled_ = true;
  for (auto& i : items_) {
    // Items paused by the switch and plays asked for while it was off are both started, or handed
    // to the focus mark.
    if (!i->switchMark_ && !i->playRequested_) continue;
    i->switchMark_ = false;
    i->playRequested_ = false;
    // Switched on while the window is away: it starts when the window comes back.
    if (suspended_)
      i->focusMark_ = true;
    else
      i->Start();
  }
}

std::shared_ptr<const Bytes> TMediaManager::ReadTitleFile(const std::string& name) const {
  // A null result covers both a refused name and having no file source.
  if (LeavesTitle(name) || !context_->files) return nullptr;
  std::optional<Bytes> data = context_->files->ReadFile(name);
  if (!data) return nullptr;
  // The bytes go to the decoder behind a shared_ptr, so the decoder can keep them alive.
  return std::make_shared<const Bytes>(std::move(*data));
}

std::unique_ptr<PcmDecoder> TMediaManager::OpenDecoder(std::shared_ptr<const Bytes> file,
                                                      MediaKind kind,
                                                      const std::string& name) const {
  // The context's hook, when set, takes the place of the built-in decoder opener.
  if (context_->openDecoder) return context_->openDecoder(std::move(file), kind, name);
  return OpenPcmDecoder(std::move(file), kind, name);
}

// ---------------------------------------------------------------------------------------------
// TLibraryItem

TLibraryItem::TLibraryItem(TMediaManager& manager, std::unique_ptr<LibraryVoice> voice)
    : TDMediaItem(manager), voice_(std::move(voice)) {}

void TLibraryItem::SetPosition(int32_t ms) {
  voice_->SetPositionMs(std::max(ms, 0));
  // Moving the position lets IsEnd report the end again.
  endReported_ = false;
}

// The end is reported only once each time it is reached; the flag resets when the voice is no
// longer at its end.
bool TLibraryItem::IsEnd() {
  if (!voice_->AtEnd()) {
    endReported_ = false;
    return false;
  }
  if (endReported_) return false;
  endReported_ = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TOggWaveItem

TOggWaveItem::TOggWaveItem(TMediaManager& manager, std::unique_ptr<PcmDecoder> stream,
                           TWavOut& out)
    : TDMediaItem(manager), stream_(std::move(stream)), out_(&out) {
  // AddBuffer is given the raw stream pointer; the destructor removes the buffer before the member
  // stream_ is destroyed.
  out_->Open();
  buffer_ = out_->AddBuffer(stream_->Format(), stream_.get());
}

TOggWaveItem::~TOggWaveItem() {
  out_->RemoveBuffer(buffer_);
}

int64_t TOggWaveItem::BytesPerSecond() const {
  const PcmFormat& f = stream_->Format();
  // For example, 16 bits × 2 channels × 44,100 Hz / 8 = 176,400 bytes per second.
  return int64_t{f.bits} * f.channels * f.rate / 8;
}

void TOggWaveItem::SetAutoRepeat(bool on) {
  repeat_ = on;
  buffer_->SetRepeat(on);
}

void TOggWaveItem::SetVolume(int32_t v) {
  volume_ = v;
  // The scale is linear: v = 0 gives 256, v = -2,500 gives 128 and v = -5,000 gives 0.
  buffer_->SetVolume((std::max(v, kQuietestVolume) + 5000) * 256 / 5000);
}

int32_t TOggWaveItem::GetPosition() const {
  const int64_t rate = BytesPerSecond();
  if (rate <= 0) return 0;
  // For example, 176,400 bytes played at 176,400 bytes per second gives 1,000 ms.
  return static_cast<int32_t>(
      std::llround(static_cast<long double>(buffer_->PlayingPosition()) * 1000 / rate));
}

void TOggWaveItem::SetPosition(int32_t ms) {
  const int64_t rate = BytesPerSecond();
  const int64_t bytes = std::llround(static_cast<long double>(std::max(ms, 0)) * rate / 1000);
  // Hardened: rounded down to whole sample frames, never an odd byte offset.
  const int64_t align = std::max<int64_t>(stream_->Format().blockAlign, 1);
  // At 176,400 bytes per second, 3 ms is 529.2 bytes, which rounds to 529 and is cut down to 528
  // with align 4.
  buffer_->SetPosition(bytes / align * align);
}

bool TOggWaveItem::IsEnd() {
  if (!buffer_->IsFinished()) return false;
  // Repeat takes effect only when IsEnd is polled: a finished buffer is rewound and played again.
  if (repeat_) {
    buffer_->SetPosition(0);
    buffer_->Play();
    return false;
  }
  return true;
}

bool TOggWaveItem::IsPlaying() const {
  return buffer_->Started() && !buffer_->Stopped() && !paused_ && !buffer_->IsFinished();
}

void TOggWaveItem::Start() {
  paused_ = false;
  buffer_->Play();
}

void TOggWaveItem::Pause() {
  paused_ = true;
  buffer_->Pause();
}

// ---------------------------------------------------------------------------------------------
// The managers

namespace {

// Windows Media: the whole file through the library.
class TWmpManager : public TMediaManager {
 public:
  using TMediaManager::TMediaManager;
  TDMediaItem* Add(const std::string& name) override {
    std::shared_ptr<const Bytes> file = ReadTitleFile(name);
    // Windows Media plays only through the library, so without one nothing is added.
    if (!file || !Context().library) return nullptr;
    auto decoder = OpenDecoder(std::move(file), MediaKind::kWindowsMedia, name);
    return Adopt(std::make_unique<TLibraryItem>(*this, Context().library->AddVoice(std::move(decoder))));
  }
};

// Ogg and wave: through the library, or through the wave-output mixer when DirectSound is off.
class TOggManager : public TMediaManager {
 public:
  using TMediaManager::TMediaManager;
  TDMediaItem* Add(const std::string& name) override {
    std::shared_ptr<const Bytes> file = ReadTitleFile(name);
    if (!file) return nullptr;
    // A name with an unknown kind is decoded as wave.
    const MediaKind kind = MediaKindOf(name).value_or(MediaKind::kWav);
    auto decoder = OpenDecoder(std::move(file), kind, name);
    // The wave-output mixer is used when the library is not chosen for Ogg and a wave output
    // exists; otherwise the library is used, or nothing when neither exists.
    if (!Context().useLibraryForOgg && Context().waveOut)
      return Adopt(std::make_unique<TOggWaveItem>(*this, std::move(decoder), *Context().waveOut));
    if (!Context().library) return nullptr;
    return Adopt(std::make_unique<TLibraryItem>(*this, Context().library->AddVoice(std::move(decoder))));
  }
};

// Declared early so that TCddaItem::Start, which is defined after TCddaManager, can call Load.
class TCddaManager;

// A track of the music disc, played from the title's CD\TRACKnn.ogg or .wav (there are no
// drives here). Positions count in whole seconds; the volume is a linear share of the line.
class TCddaItem : public TDMediaItem {
 public:
  TCddaItem(TMediaManager& manager, std::unique_ptr<LibraryVoice> voice)
      : TDMediaItem(manager), voice_(std::move(voice)) {}
  bool GetAutoRepeat() const override { return repeat_; }
  void SetAutoRepeat(bool on) override {
    repeat_ = on;
    if (voice_) voice_->SetAutoRepeat(on);
  }
  int32_t GetVolume() const override { return volume_; }
  void SetVolume(int32_t v) override {
    volume_ = std::max(v, kQuietestVolume);
    if (voice_) voice_->SetVolume(LineVolume(volume_));
  }
  int32_t GetPosition() const override { return voice_ ? voice_->PositionMs() : 0; }
  void SetPosition(int32_t ms) override {
    // The position is cut to whole seconds: 2,500 ms becomes 2,000 ms.
    const int32_t whole = std::max(ms, 0) / 1000 * 1000;
    // The position is applied at once only while this item's track runs; otherwise it is kept for
    // the next Start.
    if (voice_ && started_ && !voice_->IsPaused())
      voice_->SetPositionMs(whole);
    else
      startPosition_ = whole;
    endReported_ = false;
  }
  // The length is rounded down to whole seconds.
  int32_t GetLength() const override { return voice_ ? voice_->LengthMs() / 1000 * 1000 : 0; }
  bool IsEnd() override {
    // Hardened: an item without a track reports its end once after Play, so waits on it end.
    const bool atEnd = voice_ ? voice_->AtEnd() : started_;
    if (!atEnd) {
      endReported_ = false;
      return false;
    }
    if (endReported_) return false;
    endReported_ = true;
    return true;
  }
  bool IsPlaying() const override { return voice_ && voice_->IsPlaying(); }
  bool IsPaused() const override { return voice_ && voice_->IsPaused(); }
  void Pause() override {
    if (voice_) voice_->Pause();
  }
  // Another track was loaded into the one player.
  void Unload() {
    if (voice_) voice_->Pause();
    // With started_ cleared, a later SetPosition is stored in startPosition_ and used at the next
    // Start.
    started_ = false;
  }

 protected:
  void Start() override;

 private:
  // The line's linear share (v + 5000) / 5000 as hundredths of a decibel.
  static int32_t LineVolume(int32_t v) {
    // v = 0 gives share 1 and 0 cB, v = -2,500 gives 0.5 and about -602 cB, and v = -5,000 or
    // below gives share 0 and kSilentVolume.
    const long double share = (v + 5000) / 5000.0L;
    if (share <= 0) return kSilentVolume;
    return static_cast<int32_t>(std::lround(2000 * std::log10(share)));
  }

  std::unique_ptr<LibraryVoice> voice_;
  bool repeat_ = false, started_ = false, endReported_ = false;
  int32_t volume_ = 0, startPosition_ = 0;
};

// One track at a time: playing an item loads it and stops the one loaded before.
class TCddaManager : public TMediaManager {
 public:
  using TMediaManager::TMediaManager;
  TDMediaItem* Add(const std::string& name) override {
    std::unique_ptr<LibraryVoice> voice;
    const std::optional<int> track = TrackOf(name);
    if (track && Context().library) {
      char file[32];
      for (const char* ext : {"ogg", "wav"}) {
        // Track 3 tries "CD\\TRACK03.ogg" and then "CD\\TRACK03.wav"; the first one that can be
        // read is used.
        std::snprintf(file, sizeof file, "CD\\TRACK%02d.%s", *track, ext);
        std::shared_ptr<const Bytes> data = ReadTitleFile(file);
        if (!data) continue;
        voice = Context().library->AddVoice(
            OpenDecoder(std::move(data), ext[0] == 'o' ? MediaKind::kOgg : MediaKind::kWav, file));
        break;
      }
    }
    // The item is adopted even without a voice, so the script still gets an item whose end is
    // reported.
    return Adopt(std::make_unique<TCddaItem>(*this, std::move(voice)));
  }
  void Load(TCddaItem* item) {
    // Holds checks that the old item is still owned, since Release may already have destroyed it.
    if (loaded_ && loaded_ != item && Holds(loaded_)) loaded_->Unload();
    loaded_ = item;
  }

 private:
  // The number after "CD_"; none when it is negative or unreadable.
  static std::optional<int> TrackOf(const std::string& name) {
    // Names of 4 to 12 characters leave at most nine digits, so n fits in an int before the 99
    // check; "CD_007" gives 7.
    if (name.size() <= 3 || name.size() > 12) return std::nullopt;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    return n <= 99 ? std::optional<int>(n) : std::nullopt;
  }
  bool Holds(const TDMediaItem* item) const;

  TCddaItem* loaded_ = nullptr;
};

void TCddaItem::Start() {
  // Loading first unloads the previous track before this one plays.
  static_cast<TCddaManager&>(Manager()).Load(this);
  started_ = true;
  endReported_ = false;
  if (!voice_) return;
  voice_->SetAutoRepeat(repeat_);
  // Play seeks a finished voice back to 0, so the start position is set after Play so that seek
  // does not overwrite it.
  voice_->Play();
  if (startPosition_ > 0) voice_->SetPositionMs(startPosition_);
  voice_->SetVolume(LineVolume(volume_));
}

}  // namespace

bool TCddaManager::Holds(const TDMediaItem* item) const {
  return HasItem(item);
}

MediaManagers::MediaManagers(MediaContext context) : context_(context) {
  // The order here matters: ManagerOf indexes slots 1 to 3, and Enabled reads the first manager.
  auto video = std::make_unique<TVideoManager>(context_);
  video_ = video.get();
  managers_.push_back(std::move(video));
  managers_.push_back(std::make_unique<TWmpManager>(context_));
  managers_.push_back(std::make_unique<TOggManager>(context_));
  managers_.push_back(std::make_unique<TCddaManager>(context_));
  auto midi = std::make_unique<TMidiManager>(context_, context_.midi);
  midi_ = midi.get();
  managers_.push_back(std::move(midi));
}

MediaManagers::~MediaManagers() = default;

std::string MediaManagers::KindOf(const std::string& name) {
  const std::string ext = LowerExtension(name);
  if (ext == ".mid" || ext == ".sgt") return "midi";
  if (ext == ".wma" || ext == ".asf" || ext == ".wmv") return "wmp";
  if (ext == ".ogg" || ext == ".wav") return "ogg";
  // Any other non-empty extension, or a "CD_" name with none, goes to the disc player; an
  // extensionless non-CD name gets no manager.
  if (!ext.empty() || IsCdName(name)) return "cdda";
  return {};
}

TMediaManager* MediaManagers::ManagerOf(const std::string& name) const {
  const std::string kind = KindOf(name);
  if (kind == "wmp") return managers_[1].get();
  if (kind == "ogg") return managers_[2].get();
  if (kind == "cdda") return managers_[3].get();
  if (kind == "midi") return midi_;
  return nullptr;
}

TDMediaItem* MediaManagers::Add(const std::string& name) {
  TMediaManager* m = ManagerOf(name);
  if (!m) return nullptr;
  // CD names skip the file check because their files are the CD\TRACKnn tracks, looked up by the
  // disc manager.
  if (!IsCdName(name) && (!context_.files || !context_.files->FileExists(name))) return nullptr;
  return m->Add(name);
}

void MediaManagers::Release(TDMediaItem* item) {
  if (item) item->Manager().Remove(item);
}

void MediaManagers::Suspend() {
  for (auto& m : managers_)
    m->Suspend();
}

void MediaManagers::Resume() {
  for (auto& m : managers_)
    m->Resume();
}

void MediaManagers::SetEnabled(bool on) {
  for (auto& m : managers_)
    m->SetEnabled(on);
}

bool MediaManagers::Enabled() const {
  // Every manager is switched together, so the first one's state stands for all.
  return managers_.front()->Enabled();
}

TVideoItem* MediaManagers::AddVideo(const std::string& name, bool noOverlay) {
  if (!context_.files || !context_.files->FileExists(name)) return nullptr;
  return video_->AddVideo(name, noOverlay);
}

int32_t MediaManagers::VideoLengthOf(const std::string& name) {
  // Failed lookups are cached as 0 as well, so they are not retried.
  for (const auto& [n, length] : videoLengths_)
    if (n == name) return length;
  int32_t length = 0;
  try {
    // The item is opened with no overlay only to read its length and is released at once.
    if (TVideoItem* item = AddVideo(name, true)) {
      length = item->GetLength();
      Release(item);
    }
  } catch (const MediaError&) {
    length = 0;
  }
  videoLengths_.emplace_back(name, length);
  return length;
}

void MediaManagers::DrawOverlays(TDIBX& target, std::span<const Rect> clips) const {
  video_->DrawOverlays(target, clips);
}

void MediaManagers::SuspendVideos() { video_->SuspendAll(); }
void MediaManagers::ResumeVideos() { video_->ResumeAll(); }

int MediaManagers::MidiDeviceCount() const { return midi_->DeviceCount(); }
std::string MediaManagers::MidiDeviceName(int index) const { return midi_->DeviceName(index); }
int MediaManagers::MidiDevice() const { return midi_->Device(); }
void MediaManagers::SetMidiDevice(int index) { midi_->SetDevice(index); }

int32_t MediaManagers::LengthOf(const std::string& name) {
  // Decision: lengths are cached per name for the run, since a title's files do not change
  // while it plays and asking for PR_COUNT would otherwise decode a file every time.
  for (const auto& [n, length] : lengths_)
    if (n == name) return length;
  int32_t length = 0;
  try {
    // A missing file gives null here, and 0 is cached for the name.
    if (TDMediaItem* item = Add(name)) {
      length = item->GetLength();
      Release(item);
    }
  } catch (const MediaError&) {
    length = 0;
  }
  lengths_.emplace_back(name, length);
  return length;
}

}  // namespace kova
