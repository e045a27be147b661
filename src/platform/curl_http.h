// The player's downloads on libcurl: one multi handle driven from the frame loop without
// waiting, so transfers need no thread of their own and completions run on the frame thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/http_requests.h"

namespace kova {

struct HttpLimits {
  int32_t connectTimeoutMs = 15'000;
  int32_t totalTimeoutMs = 5 * 60'000;
  // A transfer slower than 1 byte/s for this long is aborted.
  int32_t stallSeconds = 30;
  size_t maxBodyBytes = size_t{16} << 20;
  // Decision: each transfer reads at most this fast. Transfers run on the frame thread, which
  // would otherwise copy whatever a fast link delivers within one frame (about 8 MiB a frame
  // for 8 downloads from this machine); a capped body still arrives within 4 s.
  int64_t maxBytesPerSecond = int64_t{4} << 20;
  size_t maxRunning = 8;
  size_t maxUrlBytes = 8192;
  int32_t maxRedirects = 5;
};

// Whether a URL may be fetched at all: http or https, at most maxUrlBytes, no control
// characters.
bool HttpUrlAllowed(const std::string& url, const HttpLimits& limits);

class CurlHttp : public HttpRequests {
 public:
  explicit CurlHttp(HttpLimits limits = {});
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  uint64_t Start(const std::string& url, std::shared_ptr<Bytes> body, Done done) override;
  void Cancel(uint64_t id) override;
  // Advances every transfer as far as it goes without waiting, starts queued ones as slots
  // free, and calls the Done of those that ended.
  void Pump();
  // Ends every transfer without calling any Done.
  void CancelAll();

  size_t RunningCount() const { return running_; }
  size_t WaitingCount() const;

 private:
  struct Transfer;
  static size_t Write(char* data, size_t size, size_t count, void* self);
  void Launch(Transfer& t);
  void StartWaiting();
  void Finish(uint64_t id, bool ok);
  void Drop(Transfer& t);

  HttpLimits limits_;
  void* multi_;  // CURLM*
  std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::list<uint64_t> waiting_;    // queued behind the running ones, in order
  std::vector<uint64_t> refused_;  // fail at the next pump, without a request
  size_t running_ = 0;
  uint64_t nextId_ = 1;
};

}  // namespace kova
