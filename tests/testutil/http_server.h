// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: each path answers as it is
// told (status, headers, body, a body cut short, or no answer at all), one thread per
// connection, and it counts the requests each path got.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kova::test {

struct HttpReply {
  int status = 200;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  // Sent as the Content-Length; the body's size when negative. A larger value with the
  // connection closed after the body makes a server that closes early.
  int64_t contentLength = -1;
  // The body repeated this many times (large bodies without a copy of their own).
  size_t repeat = 1;
  // Reads the request and never answers until the server stops.
  bool hang = false;
};

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void Route(const std::string& path, HttpReply reply);
  std::string Url(const std::string& path) const;
  int Requests(const std::string& path) const;

 private:
  void Accept();
  void Serve(int fd);
  HttpReply ReplyFor(const std::string& path);

  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, HttpReply> routes_;
  std::map<std::string, int> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;
  std::thread acceptor_;
};

}  // namespace kova::test
