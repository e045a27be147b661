/*
 * Speaks text through a libspeechd connection held in a private struct, so the header needs no
 * libspeechd types. Connect opens that connection, Say cancels and then speaks, and the destructor
 * closes it.
 */
#include "platform/speech_service.h"

#include <libspeechd.h>

#include <cstdlib>

namespace kova {

// libspeechd's connection type has no name to declare ahead, so it lives here.
struct SpeechService::Connection {
  SPDConnection* spd;
};

SpeechService::SpeechService(std::unique_ptr<Connection> c) : connection_(std::move(c)) {}

std::unique_ptr<SpeechService> SpeechService::Connect(std::string& why) {
  char* error = nullptr;
  // Threaded mode, with autospawn asking the library to start the daemon when none is running.
  SPDConnection* c = spd_open2("kova", "main", nullptr, SPD_MODE_THREADED, nullptr,
                               /*autospawn=*/1, &error);
  if (!c) {
    // The library's message is copied into why before its buffer is freed.
    why = error ? error : "speech-dispatcher does not answer";
    std::free(error);
    return nullptr;
  }
  std::free(error);
  // The constructor is private, so every instance holds a connection that opened, which the other
  // methods use without checks.
  return std::unique_ptr<SpeechService>(new SpeechService(std::unique_ptr<Connection>(new Connection{c})));
}

SpeechService::~SpeechService() {
  spd_close(connection_->spd);
}

void SpeechService::Say(const std::string& utf8) {
  // Cancelling first makes new text replace the old; empty text just stops speech.
  spd_cancel(connection_->spd);
  if (!utf8.empty()) spd_say(connection_->spd, SPD_TEXT, utf8.c_str());
}

void SpeechService::Cancel() {
  spd_cancel(connection_->spd);
}

}  // namespace kova
