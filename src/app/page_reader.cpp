/*
 * Turns a page's CP932 text into one bounded UTF-8 utterance and hands it to the speech service
 * and the log. PageReader remembers which box's page is being read, so only that box's Stop
 * cancels the speech.
 */
#include "app/page_reader.h"

#include "common/cp932.h"
#include "platform/speech_service.h"

namespace kova {

namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for stray continuation bytes).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string Utterance(const std::string& cp932) {
  const std::string utf8 = cp932::ToUtf8(cp932);
  std::string out;
  out.reserve(utf8.size());
  size_t characters = 0;
  bool space = false;
  for (size_t i = 0; i < utf8.size() && characters < kMaxUtterance;) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // A run of control characters becomes one pending space. It is written only before the next
    // visible character, so no space appears at either end.
    if (c <= ' ' || c == 0x7F) {
      space = !out.empty();
      ++i;
      continue;
    }
    if (space) {
      out += ' ';
      ++characters;
      space = false;
      // The space counts as a character, so stopping here keeps the limit exact.
      if (characters == kMaxUtterance) break;
    }
    // The length is clipped so a lead byte cut off at the end cannot read past the string.
    const size_t n = std::min(SequenceLength(c), utf8.size() - i);
    out.append(utf8, i, n);
    i += n;
    ++characters;
  }
  return out;
}

void PageReader::ReadPage(uint32_t source, const std::string& cp932) {
  const std::string text = Utterance(cp932);
  reading_ = source;
  if (service_) service_->Say(text);
  if (log_ && !text.empty()) {
    std::fprintf(log_, "%s\n", text.c_str());
    std::fflush(log_);
  }
}

void PageReader::Stop(uint32_t source) {
  // A Stop from another box, or one that comes when nothing is being read, is ignored.
  if (source != reading_ || reading_ == 0) return;
  reading_ = 0;
  if (service_) service_->Cancel();
}

}  // namespace kova
