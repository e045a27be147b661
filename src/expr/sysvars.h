// Where the system variables that the store does not own get their values. Each subsystem
// registers the variables it owns by index at start-up (the interpreter @Sender and @ParamStr,
// the scene the mouse and keys, the shell the clocks and the display); one registry belongs to
// one player, so two players in one process never see each other's sources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kova {

class TCustomParam;

// One variable's source. Empty members fall back to what a player without a scene or shell
// reports: 0, "", false, an empty list.
struct SysVarSource {
  std::function<int32_t()> readInt;  // integer and flag variables
  std::function<void(int32_t)> writeInt;
  std::function<std::string()> readStr;  // string variables
  std::function<void(const std::string&)> writeStr;
  std::function<bool(int)> key;  // @KeyPush, @KeyClick, @KeyRepeat: key k (0..257)
  std::function<int()> count;    // list variables (@ParamStr, @MidiPorts)
  std::function<std::string(int)> item;

  static SysVarSource Int(std::function<int32_t()> read, std::function<void(int32_t)> write = {});
  static SysVarSource Str(std::function<std::string()> read,
                          std::function<void(const std::string&)> write = {});
  static SysVarSource Keys(std::function<bool(int)> key);
  static SysVarSource List(std::function<int()> count, std::function<std::string(int)> item);
};

class SysVarRegistry {
 public:
  SysVarRegistry();

  // Installs the source of variable `index` (SysVarIndex), replacing an earlier one.
  void Register(int index, SysVarSource source);
  // The current call frame's result variable (@Result); none outside a call.
  void SetResultVar(std::function<TCustomParam*()> fn) { resultVar_ = std::move(fn); }
  // The date and time of this frame (days since 1899-12-30) and the millisecond tick of
  // @PCTickCount. Without them the registry reads the machine's clocks.
  void SetDateTime(std::function<long double()> now) { now_ = std::move(now); }
  void SetTick(std::function<uint32_t()> tick) { tick_ = std::move(tick); }

  TCustomParam* ResultVar() const { return resultVar_ ? resultVar_() : nullptr; }
  int32_t ReadInt(int index) const;
  void WriteInt(int index, int32_t v) const;
  std::string ReadStr(int index) const;
  void WriteStr(int index, const std::string& v) const;
  bool KeyState(int index, int k) const;
  int ListCount(int index) const;
  std::string ListItem(int index, int i) const;
  long double Now() const;
  uint32_t PCTickCount() const;

 private:
  const SysVarSource* Find(int index) const;

  std::vector<SysVarSource> sources_;
  std::function<TCustomParam*()> resultVar_;
  std::function<long double()> now_;
  std::function<uint32_t()> tick_;
};

}  // namespace kova
