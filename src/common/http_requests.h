// Downloads by URL, as scene components ask for them. The player's implementation runs every
// transfer from its frame loop, so completions arrive on the frame thread, in the pump.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/bytes.h"

namespace kova {

class HttpRequests {
 public:
  // Called once when a transfer is over, successful or not (a failure may have received some
  // of the body).
  using Done = std::function<void(bool ok)>;

  virtual ~HttpRequests() = default;
  // Starts a GET of the URL, or queues it behind the transfers running; the body is appended
  // to *body as it arrives. A URL that may not be fetched fails at the next pump, without a
  // request. Returns the transfer's id, never 0.
  virtual uint64_t Start(const std::string& url, std::shared_ptr<Bytes> body, Done done) = 0;
  // Ends the transfer at once; its Done is never called. Unknown and finished ids are ignored.
  virtual void Cancel(uint64_t id) = 0;
};

}  // namespace kova
