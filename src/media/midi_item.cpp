#include "media/midi_item.h"

#include <algorithm>
#include <utility>

#include "common/cp932.h"

namespace kova {

namespace {
constexpr const char* kMapperName = "MIDIマッパー";  // UTF-8 in the source
}  // namespace

// ---------------------------------------------------------------------------------------------
// TMidiItem

TMidiItem::TMidiItem(TMidiManager& manager, std::shared_ptr<const Bytes> file, std::string name)
    : TDMediaItem(manager), file_(file ? std::move(file) : std::make_shared<const Bytes>()),
      name_(std::move(name)) {}

TMidiItem::~TMidiItem() { Midi().Forget(*this); }

TMidiManager& TMidiItem::Midi() const { return static_cast<TMidiManager&>(Manager()); }

bool TMidiItem::Loaded() const { return Midi().IsLoaded(*this) && Midi().Player(); }

void TMidiItem::SetAutoRepeat(bool on) {
  repeat_ = on;
  if (Loaded()) Midi().Player()->SetRepeat(on);
}

void TMidiItem::SetVolume(int32_t v) {
  volume_ = v;
  if (Loaded()) Midi().Player()->SetControllerScale(kControllerVolume, MidiVolumePercent(v));
}

int32_t TMidiItem::GetPosition() const {
  return Loaded() ? Midi().Player()->SongTime() : startPosition_;
}

void TMidiItem::SetPosition(int32_t ms) {
  startPosition_ = std::max(ms, 0);
  endPending_ = false;
  if (Loaded() && Midi().Player()->IsPlaying()) Midi().Player()->PlayFrom(startPosition_);
}

int32_t TMidiItem::GetLength() const {
  // Once per item: the file is read on its own, whatever the sequencer plays.
  if (!length_) length_ = ParseMidi(*file_, name_).LengthMs();
  return *length_;
}

bool TMidiItem::IsEnd() {
  if (std::exchange(endPending_, false)) return true;
  return Loaded() && Midi().Player()->TakeEnded();
}

bool TMidiItem::IsPlaying() const { return Loaded() && Midi().Player()->IsPlaying(); }

void TMidiItem::Pause() {
  paused_ = true;
  if (!IsPlaying()) return;
  // Hardened: pausing keeps the song time as the start position, so playing again (after the
  // window comes back, or the sound switch) goes on where it stopped instead of from the start.
  startPosition_ = Midi().Player()->SongTime();
  Midi().Player()->Stop();
}

void TMidiItem::Start() { Midi().Play(*this); }

// ---------------------------------------------------------------------------------------------
// TMidiManager

TMidiManager::TMidiManager(MediaContext& context, MidiHost* host) : TMediaManager(context) {
  if (host) player_ = std::make_unique<TMidiPlayV>(*host);
  deviceNames_.push_back(cp932::FromUtf8(kMapperName).value_or(kMapperName));
  for (const MidiDeviceCaps& d : TMidiPlayV::Devices())
    deviceNames_.push_back(d.name);
}

TMidiManager::~TMidiManager() {
  Clear();  // the items let go of the sequencer before it goes
}

TDMediaItem* TMidiManager::Add(const std::string& name) {
  // Decision: ".sgt" sources (another program's format) load nothing.
  std::shared_ptr<const Bytes> file;
  if (LowerExtension(name) == ".mid") file = ReadTitleFile(name);
  return Adopt(std::make_unique<TMidiItem>(*this, std::move(file), name));
}

std::string TMidiManager::DeviceName(int index) const {
  if (index < 0 || index >= DeviceCount()) return deviceNames_.front();
  return deviceNames_[static_cast<size_t>(index)];
}

void TMidiManager::SetDevice(int index) {
  const int device = std::clamp(index, 0, DeviceCount() - 1);
  if (device == device_) return;
  device_ = device;
  if (!player_ || !player_->IsOpen()) return;
  const bool playing = player_->IsPlaying();
  const int32_t position = player_->SongTime();
  player_->Stop();
  player_->CloseDevice();
  if (!playing || !loaded_) return;
  StartMidi(*player_, device_ + TMidiPlayV::kMapper, position, loaded_->volume_);
}

void TMidiManager::Load(TMidiItem& item) {
  if (loaded_ == &item) return;
  loaded_ = &item;
  // An empty file loads nothing: the sequencer is emptied so the last one does not play on.
  player_->Load(*item.file_, item.name_);
  player_->SetRepeat(item.repeat_);
}

void TMidiManager::Play(TMidiItem& item) {
  item.paused_ = false;
  item.endPending_ = false;
  if (!player_) {
    item.endPending_ = true;
    return;
  }
  Load(item);
  if (!player_->Loaded()) {
    item.endPending_ = true;
    return;
  }
  player_->SetRepeat(item.repeat_);
  StartMidi(*player_, device_ + TMidiPlayV::kMapper, item.startPosition_, item.volume_);
}

void TMidiManager::Forget(const TMidiItem& item) {
  if (loaded_ != &item) return;
  loaded_ = nullptr;
  if (player_) player_->Unload();
}

}  // namespace kova
