// Runs the player's evaluator and the reference evaluator side by side over the same generated
// sessions: random expressions over a random set of variables, with scopes entered and left,
// arrays re-dimensioned, variables deleted and references re-bound between evaluations. Each
// side has its own store, dispatcher and host, so any difference in a result, a type, an error
// text or a variable write shows as a difference between the two sides' states.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kova {
class TKovaParser;
}

namespace kova::reference {

// Where the session's choices come from: a seeded generator in the test, the input bytes in the
// fuzz harness. Pick(n) is in [0, n).
class Chooser {
 public:
  virtual ~Chooser() = default;
  virtual uint32_t Pick(uint32_t n) = 0;
  virtual bool Exhausted() const { return false; }
};

class SeededChooser : public Chooser {
 public:
  explicit SeededChooser(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Pick(uint32_t n) override;

 private:
  uint64_t state_;
};

class BytesChooser : public Chooser {
 public:
  BytesChooser(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Pick(uint32_t n) override;
  bool Exhausted() const override { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct DiffStats {
  int evaluations = 0;  // expressions run on both sides
  int failures = 0;     // of which ended with an error (on both sides alike)
  int mutations = 0;    // changes to the store between evaluations
};

// One session of `steps` steps (or until the chooser runs dry). Returns "" when both sides
// agreed throughout, else a description of the first difference and the steps leading to it.
// `extra`, when given, joins the expressions the session runs (a stored form from elsewhere).
std::string RunDiffSession(Chooser& choose, int steps, DiffStats* stats = nullptr,
                           const TKovaParser* extra = nullptr);

// A random expression text (UTF-8 = ASCII here) of the kind the sessions use.
std::string RandomExpression(Chooser& choose);

}  // namespace kova::reference
