// The desktop's speech service (speech-dispatcher): text handed to it is read aloud, replacing
// whatever it was reading.
#pragma once

#include <memory>
#include <string>

namespace kova {

class SpeechService {
 public:
  // A connection, or none with the reason in `why` when no service runs.
  static std::unique_ptr<SpeechService> Connect(std::string& why);
  ~SpeechService();
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  // UTF-8 text, read after whatever is being read is cancelled.
  void Say(const std::string& utf8);
  void Cancel();

 private:
  struct Connection;
  explicit SpeechService(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> connection_;
};

}  // namespace kova
