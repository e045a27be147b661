// MIDI items and their manager: one sequencer for the whole run, so one MIDI sequence sounds at
// a time; playing another item loads it and stops the one before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "media/media_item.h"
#include "media/midi_player.h"

namespace kova {

class TMidiManager;

class TMidiItem final : public TDMediaItem {
 public:
  TMidiItem(TMidiManager& manager, std::shared_ptr<const Bytes> file, std::string name);
  ~TMidiItem() override;

  // The sequencer's repeat while this item is loaded.
  bool GetAutoRepeat() const override { return repeat_; }
  void SetAutoRepeat(bool on) override;
  int32_t GetVolume() const override { return volume_; }
  void SetVolume(int32_t v) override;
  // Decision: the position read is the song time while loaded, the start position otherwise;
  // set, it is the start position, and while playing a seek there.
  int32_t GetPosition() const override;
  void SetPosition(int32_t ms) override;
  int32_t GetLength() const override;
  bool IsEnd() override;
  bool IsPlaying() const override;
  bool IsPaused() const override { return paused_; }
  void Pause() override;
  bool IsMidi() const override { return true; }

  const Bytes& File() const { return *file_; }
  const std::string& Name() const { return name_; }

 protected:
  void Start() override;

 private:
  friend class TMidiManager;
  TMidiManager& Midi() const;
  bool Loaded() const;

  std::shared_ptr<const Bytes> file_;  // empty: loads nothing
  std::string name_;
  int32_t startPosition_ = 0, volume_ = 0;
  mutable std::optional<int32_t> length_;
  bool repeat_ = false, paused_ = false;
  // Hardened: an item that cannot play reports its end once after Play, so waits on it end.
  bool endPending_ = false;
};

class TMidiManager final : public TMediaManager {
 public:
  // Without a host (no sound output at all) items are made but play nothing.
  TMidiManager(MediaContext& context, MidiHost* host);
  ~TMidiManager() override;

  TDMediaItem* Add(const std::string& name) override;

  // The devices: 0 the mapper ("MIDIマッパー"), then the synthesizers; names in CP932. An index
  // outside gives the mapper's name.
  int DeviceCount() const { return static_cast<int>(deviceNames_.size()); }
  std::string DeviceName(int index) const;
  int Device() const { return device_; }
  // Clamped to the list; while playing, the music goes on from the same position on the new one.
  void SetDevice(int index);

 private:
  friend class TMidiItem;
  void Play(TMidiItem& item);
  void Load(TMidiItem& item);
  void Forget(const TMidiItem& item);
  bool IsLoaded(const TMidiItem& item) const { return loaded_ == &item; }
  TMidiPlayV* Player() const { return player_.get(); }

  std::unique_ptr<TMidiPlayV> player_;
  const TMidiItem* loaded_ = nullptr;
  int device_ = 0;
  std::vector<std::string> deviceNames_;
};

}  // namespace kova
