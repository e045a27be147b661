#include "platform/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "common/error.h"

namespace kova {
namespace {

constexpr const char* kUserAgent = "Kova/" KOVA_VERSION_TEXT " (visual novel player)";
constexpr const char* kProtocols = "http,https";

void GlobalInit() {
  // libcurl's own start-up must run once per process before any handle exists.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

struct CurlHttp::Transfer {
  uint64_t id = 0;
  std::string url;
  std::shared_ptr<Bytes> body;
  Done done;
  CURL* easy = nullptr;  // none while waiting
  CurlHttp* owner = nullptr;
};

bool HttpUrlAllowed(const std::string& url, const HttpLimits& limits) {
  if (url.size() > limits.maxUrlBytes) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

CurlHttp::CurlHttp(HttpLimits limits) : limits_(limits) {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) throw Error("HTTP: libcurl could not start");
}

CurlHttp::~CurlHttp() {
  CancelAll();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

uint64_t CurlHttp::Start(const std::string& url, std::shared_ptr<Bytes> body, Done done) {
  auto t = std::make_unique<Transfer>();
  t->id = nextId_++;
  t->url = url;
  t->body = body ? std::move(body) : std::make_shared<Bytes>();
  t->done = std::move(done);
  t->owner = this;
  const uint64_t id = t->id;
  // Hardened: URLs may come from downloaded data; only http and https of a sane length and
  // without control characters are fetched, the rest fail without a request.
  if (HttpUrlAllowed(url, limits_))
    waiting_.push_back(id);
  else
    refused_.push_back(id);
  transfers_.emplace(id, std::move(t));
  return id;
}

size_t CurlHttp::Write(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  const size_t cap = t->owner->limits_.maxBodyBytes;
  const size_t room = cap - std::min(cap, t->body->size());
  t->body->insert(t->body->end(), data, data + std::min(n, room));
  // Hardened: the body is capped; what arrived up to the cap is kept and the transfer ends as a
  // failure (a short count makes libcurl stop).
  return n <= room ? n : 0;
}

void CurlHttp::Launch(Transfer& t) {
  CURL* e = curl_easy_init();
  if (!e) {
    refused_.push_back(t.id);
    return;
  }
  t.easy = e;
  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(limits_.maxRedirects));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connectTimeoutMs));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.totalTimeoutMs));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stallSeconds));
  curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE,
                   static_cast<curl_off_t>(limits_.maxBytesPerSecond));
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  // Signals would reach the whole player; timeouts work without them.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlHttp::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(t.id)));
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    curl_easy_cleanup(e);
    t.easy = nullptr;
    refused_.push_back(t.id);
    return;
  }
  ++running_;
}

// Hardened: at most maxRunning transfers run at once (later ones wait their turn), since URLs
// chained from received data could otherwise open any number of connections.
void CurlHttp::StartWaiting() {
  while (!waiting_.empty() && RunningCount() < limits_.maxRunning) {
    const uint64_t id = waiting_.front();
    waiting_.pop_front();
    if (auto it = transfers_.find(id); it != transfers_.end()) Launch(*it->second);
  }
}

void CurlHttp::Drop(Transfer& t) {
  if (t.easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    --running_;
  }
}

void CurlHttp::Finish(uint64_t id, bool ok) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;  // cancelled by an earlier completion of this pump
  std::unique_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);
  Drop(*t);
  // The transfer is gone before its owner hears of it, so Done may start or cancel others.
  if (t->done) t->done(ok);
}

void CurlHttp::Pump() {
  const std::vector<uint64_t> refused = std::move(refused_);
  refused_.clear();
  for (uint64_t id : refused)
    Finish(id, false);
  StartWaiting();
  if (RunningCount() == 0) return;
  int running = 0;
  curl_multi_perform(static_cast<CURLM*>(multi_), &running);
  // Every message is read before any Done runs: a Done may remove handles.
  std::vector<std::pair<uint64_t, bool>> ended;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(static_cast<CURLM*>(multi_), &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    void* priv = nullptr;
    curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &priv);
    ended.emplace_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(priv)),
                       m->data.result == CURLE_OK);
  }
  for (const auto& [id, ok] : ended)
    Finish(id, ok);
  StartWaiting();
}

void CurlHttp::Cancel(uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  Drop(*it->second);
  transfers_.erase(it);
  waiting_.remove(id);
  std::erase(refused_, id);
}

void CurlHttp::CancelAll() {
  for (auto& [id, t] : transfers_)
    Drop(*t);
  transfers_.clear();
  waiting_.clear();
  refused_.clear();
}

size_t CurlHttp::WaitingCount() const {
  return waiting_.size();
}

}  // namespace kova
