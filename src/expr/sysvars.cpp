/*
 * Keeps one source per system variable index and answers reads and writes through it. A value
 * falls back to 0, an empty string, false or an empty list when the index is out of range or the
 * matching function is unset. The factory functions each fill only one kind of accessor and leave
 * the rest empty. The clock and tick functions use injected functions when these are set, and
 * otherwise read the machine clocks.
 */
#include "expr/sysvars.h"

#include <chrono>

#include "expr/datetime.h"
#include "expr/params.h"

namespace kova {

SysVarSource SysVarSource::Int(std::function<int32_t()> read, std::function<void(int32_t)> write) {
  SysVarSource s;
  s.readInt = std::move(read);
  s.writeInt = std::move(write);
  return s;
}

SysVarSource SysVarSource::Str(std::function<std::string()> read,
                               std::function<void(const std::string&)> write) {
  SysVarSource s;
  s.readStr = std::move(read);
  s.writeStr = std::move(write);
  return s;
}

SysVarSource SysVarSource::Keys(std::function<bool(int)> key) {
  SysVarSource s;
  s.key = std::move(key);
  return s;
}

SysVarSource SysVarSource::List(std::function<int()> count, std::function<std::string(int)> item) {
  SysVarSource s;
  s.count = std::move(count);
  s.item = std::move(item);
  return s;
}

SysVarRegistry::SysVarRegistry() : sources_(kSysVarCount) {
  // A title's screen until a project says otherwise.
  Register(kSysScrWidth, SysVarSource::Int([] { return 640; }));
  // Registered without writers, so WriteInt to either screen size is ignored until a project
  // registers its own source.
  Register(kSysScrHeight, SysVarSource::Int([] { return 480; }));
}

void SysVarRegistry::Register(int index, SysVarSource source) {
  if (index >= 0 && index < kSysVarCount) sources_[static_cast<size_t>(index)] = std::move(source);
}

const SysVarSource* SysVarRegistry::Find(int index) const {
  // Null for an out-of-range index, which every accessor below turns into its default.
  return index >= 0 && index < kSysVarCount ? &sources_[static_cast<size_t>(index)] : nullptr;
}

int32_t SysVarRegistry::ReadInt(int index) const {
  const SysVarSource* s = Find(index);
  return s && s->readInt ? s->readInt() : 0;
}

void SysVarRegistry::WriteInt(int index, int32_t v) const {
  if (const SysVarSource* s = Find(index); s && s->writeInt) s->writeInt(v);
}

std::string SysVarRegistry::ReadStr(int index) const {
  const SysVarSource* s = Find(index);
  return s && s->readStr ? s->readStr() : std::string();
}

void SysVarRegistry::WriteStr(int index, const std::string& v) const {
  if (const SysVarSource* s = Find(index); s && s->writeStr) s->writeStr(v);
}

bool SysVarRegistry::KeyState(int index, int k) const {
  const SysVarSource* s = Find(index);
  return s && s->key && s->key(k);
}

int SysVarRegistry::ListCount(int index) const {
  const SysVarSource* s = Find(index);
  return s && s->count ? s->count() : 0;
}

std::string SysVarRegistry::ListItem(int index, int i) const {
  const SysVarSource* s = Find(index);
  return s && s->item ? s->item(i) : std::string();
}

long double SysVarRegistry::Now() const {
  // Without an injected clock this reads the current date and time from NowDateTime.
  return now_ ? now_() : NowDateTime();
}

uint32_t SysVarRegistry::PCTickCount() const {
  if (tick_) return tick_();
  using namespace std::chrono;
  // The steady clock's milliseconds are truncated to 32 bits, so the value wraps after 2^32 ms,
  // about 49.7 days.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace kova
