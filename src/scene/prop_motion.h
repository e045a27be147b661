// The property motion: animates one property of another object from its current value to an
// end value over a duration, on a straight line or a quarter sine, then deletes itself.
#pragma once

#include <cstdint>
#include <string>

#include "expr/value.h"
#include "scene/object.h"

namespace kova {

class TKovaPropMotion : public TKovaComponent {
 public:
  // The motion curves: 0 (and any unknown mode) straight, 1 slow start, 2 slow end.
  static constexpr uint8_t kLinear = 0, kSlowStart = 1, kSlowEnd = 2;
  // Property 255: none chosen.
  static constexpr uint8_t kNoProperty = 255;

  using TKovaComponent::TKovaComponent;
  int GetCompoType() const override { return LT_PROPMOTION; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  bool Update() override;

  // What the creating command gives. The target is looked up by name at the first update.
  void SetTargetName(std::string name) { targetName_ = std::move(name); }
  void SetProperty(uint8_t code) { property_ = code; }
  void SetEndValue(long double v) { endValue_ = v; }
  void SetDuration(int32_t ms) { duration_ = ms; }
  void SetMode(uint8_t mode) { mode_ = mode; }

  const std::string& TargetName() const { return targetName_; }
  uint8_t Property() const { return property_; }
  long double StartValue() const { return startValue_; }
  long double EndValue() const { return endValue_; }
  int64_t Elapsed() const { return elapsed_; }

  // The value at `elapsed` ms of a motion of `duration` ms, and whether it is the last.
  struct Point {
    long double value;
    bool last;
  };
  static Point ValueAt(uint8_t mode, long double start, long double end, int64_t elapsed,
                       int32_t duration);

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  // Finds the target by name and reads where it starts; false when the motion has nothing to
  // animate.
  bool ResolveTarget();
  const TKovaObject* LiveTarget() const;

  std::string targetName_;
  uint32_t target_ = 0;  // id, checked against the scene before every use; 0 until resolved
  uint8_t property_ = kNoProperty;
  uint8_t mode_ = kLinear;
  long double endValue_ = 0, startValue_ = 0;
  int32_t duration_ = 0;
  int64_t elapsed_ = 0;
  bool paused_ = false;
  TParamFloat value_;  // what the property write is handed
};

// Reads a property of any kind as a float: integers and booleans as numbers, text as a decimal
// (0 when it is none).
long double PropAsFloat(const PropValue& v);

}  // namespace kova
