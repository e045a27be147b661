// Screen transitions: over a given time, the picture of one screen gives way to the other's.
// Each type redraws the whole target from the outgoing and incoming pictures once per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "gfx/dibx.h"

namespace kova {

class TitleFiles;

// The generator the player's Random uses: seed := seed * 0x08088405 + 1, result the high half of
// seed * n. Headless tools seed it themselves.
class SeededRandom {
 public:
  explicit SeededRandom(uint32_t seed = 0) : seed_(seed) {}
  int32_t operator()(int32_t n);

 private:
  uint32_t seed_;
};

// What transitions reach outside their three pictures: rule pictures from the title's files and
// a random source. Everything is optional; a transition without it falls back to no rule picture
// and a generator seeded with 0.
struct WipeContext {
  TitleFiles* files = nullptr;
  // Whether the named file can be read; may ask for a disc first. None: the file is read as is.
  std::function<bool(const std::string& cp932Name)> ensureFile;
  int32_t protectionCode = 0;
  // 0 .. n-1 for n >= 1 (the player's seeded generator).
  std::function<int32_t(int32_t n)> random;
  // The title's screen: the defaults of transitions centred on it.
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;

  // random(n), or the context's own stand-in seeded with 0 when there is none.
  int32_t Random(int32_t n) const;

 private:
  mutable SeededRandom fallback_;
};

class TCustomWipe {
 public:
  virtual ~TCustomWipe() = default;

  virtual void SetReverse(uint8_t r) { reverse_ = r; }
  virtual int32_t Parameter(int index) const { return params_[index & 1]; }
  virtual void SetParameter(int index, int32_t v) { params_[index & 1] = v; }
  virtual void SetImageName(std::string name) { imageName_ = std::move(name); }
  // The three pictures must keep their size and depth while the transition lives.
  virtual void Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
                      const TCustomDIBX& incoming);
  // Builds what depends on the parameters and the rule image.
  virtual void Prepare() {}
  // Redraws the target for the current progress; true once the duration has passed (nothing is
  // drawn then). A duration below 1 counts as passed.
  bool Step();

  int32_t duration = 0;
  int32_t progress = 0;
  // The area the last step redrew: always the whole target.
  Rect UpdateRect() const { return updateRect_; }

 protected:
  virtual void DrawStep() = 0;

  uint8_t reverse_ = 0;
  int32_t params_[2] = {0, 0};
  std::string imageName_;
  TCustomDIBX* target_ = nullptr;
  const TCustomDIBX* incoming_ = nullptr;
  const TCustomDIBX* outgoing_ = nullptr;
  Rect updateRect_;
};

// A cross-fade; with parameters, the incoming picture also slides in from (p0, p1).
class TWipeFade : public TCustomWipe {
 protected:
  void DrawStep() override;
};

// The numbered transition types: how each is made and its default parameters.
class WipeTable {
 public:
  using Maker = std::function<std::unique_ptr<TCustomWipe>(const WipeContext&)>;
  struct Entry {
    Maker make;
    int32_t p0 = 0;
    int32_t p1 = 0;
    // The defaults are the middle of the title's screen instead of p0 and p1.
    bool centreOnScreen = false;
  };

  void Register(int type, Entry e) { entries_[type] = std::move(e); }
  const Entry* Find(int type) const;
  std::vector<int> Types() const;
  // The transition of that type over the three pictures with its default parameters set (zeros
  // included), or none for a type not registered.
  std::unique_ptr<TCustomWipe> Create(int type, TCustomDIBX& target, const TCustomDIBX& outgoing,
                                      const TCustomDIBX& incoming,
                                      const WipeContext& context = {}) const;

 private:
  std::map<int, Entry> entries_;
};

// Registration of the families; each lives with its types.
void RegisterFadeWipe(WipeTable& table);
void RegisterMaskWipes(WipeTable& table);
void RegisterEffectWipes(WipeTable& table);

// Every transition type this build has.
const WipeTable& BuiltinWipes();

// BuiltinWipes().Create.
std::unique_ptr<TCustomWipe> CreateWipe(int type, TCustomDIBX& target, const TCustomDIBX& outgoing,
                                        const TCustomDIBX& incoming,
                                        const WipeContext& context = {});

// A rule picture as a map of W x H values gray - 255 (-255..0), row by row. The picture is tiled
// from the top-left corner; each pixel's gray is round((r + g + b) / 3) of its colour, inverted
// when reversed. Without a picture every value is 0.
class TWipeRuleMap {
 public:
  void Build(int32_t width, int32_t height, const TCustomDIBX* rule, bool reverse);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t At(int32_t x, int32_t y) const { return values_[static_cast<size_t>(y) * width_ + x]; }
  const int32_t* Row(int32_t y) const { return values_.data() + static_cast<size_t>(y) * width_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<int32_t> values_;
};

// The named rule picture at 32 bits, or none when the name is empty, the title has no such file
// (or it is not made available), or it decodes to nothing.
std::unique_ptr<TCustomDIBX> LoadRulePicture(const WipeContext& context, const std::string& name);

}  // namespace kova
