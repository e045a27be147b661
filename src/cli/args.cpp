/*
 * Splits one subcommand's words into options and positional words, marking each word in `used_`
 * once a getter takes it, so no word is handed out twice and Done can name whatever is left. The
 * constructor removes --help and -h. Option, Options, LongOption and Flag then claim matching
 * words before the first "--". Next and NextIf hand out the remaining words. Option getters should
 * run before positional reads: otherwise the VALUE of a still unclaimed "-o VALUE" would be taken
 * as a positional word. The free helpers turn argument text into numbers or CP932 and write raw
 * output.
 */
#include "cli/args.h"

#include <cstdio>

#include <stdexcept>

#include "common/cp932.h"

namespace kova::cli {

// Base 0 lets std::stoll read decimal, a 0x prefix as hexadecimal, and a leading 0 as octal, so
// "0x1F" gives 31. Trailing text such as "12abc" stops at `used` 2 instead of 5 and is rejected.
// Catching logic_error covers stoll's invalid_argument and out_of_range and the range throw below,
// and turns each into a UsageError.
int64_t ParseNumberArg(const std::string& s, const char* what, int64_t min, int64_t max) {
  try {
    size_t used = 0;
    const long long v = std::stoll(s, &used, 0);
    if (used != s.size() || v < min || v > max) throw std::out_of_range(what);
    return v;
  } catch (const std::logic_error&) {
    throw UsageError(std::string("bad ") + what + ": " + s);
  }
}

// Help words are removed wherever they stand, even after "--".
Args::Args(std::span<char* const> argv, std::string usage) : usage_(std::move(usage)) {
  for (char* a : argv) {
    std::string_view w = a;
    if (w == "--help" || w == "-h")
      help_ = true;
    else
      words_.emplace_back(w);
  }
  // `used_` runs parallel to `words_`, with one entry per word.
  used_.assign(words_.size(), false);
}

std::vector<std::string> Args::Options(std::string_view name) {
  // One-letter options take a single dash ("-o OUT").
  return Take((name.size() == 1 ? "-" : "--") + std::string(name));
}

// Every occurrence is consumed, but only the last one is returned.
std::optional<std::string> Args::LongOption(std::string_view name) {
  auto all = Take("--" + std::string(name));
  if (all.empty()) return std::nullopt;
  return all.back();
}

// Scans only up to the first "--". "FLAG VALUE" claims both words, even when VALUE begins with
// '-'. "FLAG=VALUE" claims one word. With {"-o","out"}, Take("-o") returns {"out"} and marks both
// words.
std::vector<std::string> Args::Take(const std::string& flag) {
  std::vector<std::string> values;
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] == "--") break;  // no options after "--"
    if (used_[i]) continue;
    const std::string& w = words_[i];
    if (w == flag) {
      // A flag in the last word has no value to take.
      if (i + 1 >= words_.size()) throw UsageError(flag + " needs a value");
      used_[i] = used_[i + 1] = true;
      values.push_back(words_[++i]);
    } else if (w.size() > flag.size() && w.compare(0, flag.size(), flag) == 0 &&
               w[flag.size()] == '=') {
      used_[i] = true;
      values.push_back(w.substr(flag.size() + 1));
    }
  }
  return values;
}

std::optional<std::string> Args::Option(std::string_view name) {
  auto all = Options(name);
  if (all.empty()) return std::nullopt;
  return all.back();
}

// Every occurrence is marked, so a repeated flag is accepted rather than left for Done.
bool Args::Flag(std::string_view name) {
  const std::string flag = (name.size() == 1 ? "-" : "--") + std::string(name);
  bool found = false;
  for (size_t i = 0; i < words_.size() && words_[i] != "--"; ++i)
    if (!used_[i] && words_[i] == flag) {
      used_[i] = true;
      found = true;
    }
  return found;
}

// Returns the first unused word. Words beginning with '-' before "--" are skipped and left for
// Done to report. The "--" itself is marked used, so Done never names it.
std::optional<std::string> Args::NextIf() {
  bool afterDashes = false;
  for (size_t i = 0; i < words_.size(); ++i) {
    if (!afterDashes && words_[i] == "--") {
      // "--" ends the options: every later word is positional, even one that begins with '-'.
      used_[i] = true;
      afterDashes = true;
      continue;
    }
    if (used_[i]) continue;
    // A lone "-" is a positional word.
    if (!afterDashes && words_[i].size() > 1 && words_[i][0] == '-') continue;
    used_[i] = true;
    return words_[i];
  }
  return std::nullopt;
}

std::string Args::Next(std::string_view what) {
  auto w = NextIf();
  if (!w) throw UsageError("missing " + std::string(what));
  return *w;
}

// Reports only the first leftover word.
void Args::Done() {
  for (size_t i = 0; i < words_.size(); ++i)
    if (!used_[i]) throw UsageError("unexpected argument: " + words_[i]);
}

std::string ArgToCp932(std::string_view utf8, std::string_view what) {
  // An empty result means some character has no CP932 form.
  auto s = cp932::FromUtf8(utf8);
  if (!s)
    throw UsageError(std::string(what) +
                     " has characters that CP932 cannot hold: " + std::string(utf8));
  return *s;
}

void PrintRaw(std::string_view text) {
  // fwrite, unlike printf with %s, keeps embedded zero bytes.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace kova::cli
