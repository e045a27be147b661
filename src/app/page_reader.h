// Reading message pages aloud: each page's text, converted once, goes to the desktop's speech
// service and, for tests and headless runs, to a log of one line per utterance.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "scene/services.h"

namespace kova {

class SpeechService;

// Hardened: the longest utterance handed on, in characters, so a huge page cannot flood the
// speech service; the rest of the page is not read.
inline constexpr size_t kMaxUtterance = 4000;

// A page's CP932 text as one utterance: UTF-8, line breaks and other control characters as
// single spaces, no spaces at the ends, at most kMaxUtterance characters.
std::string Utterance(const std::string& cp932);

class PageReader : public ReadAloud {
 public:
  // Either may be null: `service` reads aloud, `log` takes each utterance as a line.
  PageReader(bool ruby, SpeechService* service, std::FILE* log)
      : ruby_(ruby), service_(service), log_(log) {}

  bool ReadsRuby() const override { return ruby_; }
  void ReadPage(uint32_t source, const std::string& cp932) override;
  void Stop(uint32_t source) override;

 private:
  bool ruby_;
  SpeechService* service_;
  std::FILE* log_;
  uint32_t reading_ = 0;  // the box whose page is being read; 0: none
};

}  // namespace kova
