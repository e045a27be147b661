// The random source of the effects (fire noise, particle spawn points and intervals, the
// particle laws). Values are mapped from the raw 32-bit output by our own arithmetic, never by
// the standard library's distributions, whose results differ between implementations: the same
// seed must draw the same flames everywhere.
#pragma once

#include <cstdint>

namespace kova {

class EffectRandom {
 public:
  virtual ~EffectRandom() = default;
  // 32 raw bits.
  virtual uint32_t Next() = 0;

  // Uniform integer in 0 .. k - 1; 0 when k <= 1.
  int32_t Below(int32_t k) {
    if (k <= 1) return 0;
    return static_cast<int32_t>((uint64_t{Next()} * static_cast<uint32_t>(k)) >> 32);
  }
  // Uniform real in [0, 1).
  long double Real() { return static_cast<long double>(Next()) / 4294967296.0L; }
};

// The player's source: the generator of the script's Random (seed := seed * 0x08088405 + 1) on
// a state of its own, seeded from the same seed. Sharing the script's state would let the number
// of particles on screen change what a title's Random draws; a stream of its own keeps both
// repeatable on their own.
class SeededEffectRandom final : public EffectRandom {
 public:
  explicit SeededEffectRandom(uint32_t seed = 0) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  uint32_t Next() override { return state_ = state_ * 0x08088405u + 1u; }

 private:
  uint32_t state_;
};

// Always 0: tests script the effects with it (Below gives 0, Real gives 0).
class ZeroEffectRandom final : public EffectRandom {
 public:
  uint32_t Next() override { return 0; }
};

}  // namespace kova
