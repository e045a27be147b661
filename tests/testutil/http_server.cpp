/*
 * Serves scripted HTTP replies on a loopback port chosen by the system. The constructor binds and
 * listens, then starts an acceptor thread that polls the listening socket and gives each accepted
 * connection its own thread and an entry in fds_. A connection thread reads the request header,
 * counts the path and either sends the routed reply or waits until the server stops. mutex_ guards
 * the routes, counts, fds_ and thread list; the destructor sets stopping_, shuts down every open
 * connection so blocked calls fail, wakes waiting threads and joins them all.
 */
#include "testutil/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kova::test {
namespace {

bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // send may write only part of the buffer, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a signal.
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// The path of the request line, once the whole header has arrived; "" when the client left.
std::string ReadRequestPath(int fd) {
  std::string head;
  char buf[4096];
  // Reads only up to the blank line that ends the header; any body is ignored. For "GET /a
  // HTTP/1.1" the path is "/a".
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    head.append(buf, static_cast<size_t>(n));
  }
  const size_t start = head.find(' ');
  const size_t end = head.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  return head.substr(start + 1, end - start - 1);
}

}  // namespace

TestHttpServer::TestHttpServer() {
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_ < 0) throw std::runtime_error("test server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_, 64) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

TestHttpServer::~TestHttpServer() {
  {
    // Under the lock, so Accept either sees stopping_ and closes a new socket or has already
    // listed it here to be shut down.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Connections blocked in recv or send wake up with an error.
    for (int fd : fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes connection threads waiting in a hang reply.
  stopped_.notify_all();
  acceptor_.join();
  // Joined only after the acceptor, so no thread can be added while iterating.
  for (std::thread& t : connections_)
    t.join();
  ::close(listen_);
}

void TestHttpServer::Route(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int TestHttpServer::Requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

HttpReply TestHttpServer::ReplyFor(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so paths without a route are counted too.
  ++requests_[path];
  auto it = routes_.find(path);
  if (it != routes_.end()) return it->second;
  HttpReply missing;
  missing.status = 404;
  missing.body = "not found";
  return missing;
}

void TestHttpServer::Accept() {
  while (!stopping_) {
    pollfd p{listen_, POLLIN, 0};
    // The 20 ms timeout keeps stopping_ checked regularly, and accept runs only once a connection
    // is ready, so it does not block.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A socket added after the destructor's shutdown pass would leave its thread blocked in recv
    // and the join waiting forever.
    if (stopping_) {
      ::close(fd);
      break;
    }
    fds_.push_back(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestHttpServer::Serve(int fd) {
  const std::string path = ReadRequestPath(fd);
  if (!path.empty()) {
    const HttpReply r = ReplyFor(path);
    if (r.hang) {
      std::unique_lock lock(mutex_);
      // The predicate covers a stop that came before this wait began.
      stopped_.wait(lock, [this] { return stopping_.load(); });
    } else {
      // For body "ab" with repeat 3 this is 6; a non-negative contentLength replaces it.
      const int64_t size = static_cast<int64_t>(r.body.size() * r.repeat);
      std::string head =
          "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n" +
          "Content-Length: " + std::to_string(r.contentLength >= 0 ? r.contentLength : size) +
          "\r\n";
      for (const std::string& h : r.headers)
        head += h + "\r\n";
      head += "\r\n";
      bool ok = SendAll(fd, head.data(), head.size());
      for (size_t i = 0; ok && i < r.repeat; ++i)
        ok = SendAll(fd, r.body.data(), r.body.size());
    }
  }
  // Closing under the lock keeps the destructor from shutting down this number after it is closed.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
}

}  // namespace kova::test
