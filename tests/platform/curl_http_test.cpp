// Downloads against a server on 127.0.0.1 that the test starts: what arrives, what is refused
// without a request, limits, cancels and the order of completions.
#include "platform/curl_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testutil/http_server.h"

namespace kova {
namespace {

using test::HttpReply;
using test::TestHttpServer;

// Collects one transfer's result: the body buffer handed to Start, how often the done callback
// ran, and its last ok flag.
struct Outcome {
  std::shared_ptr<Bytes> body = std::make_shared<Bytes>();
  int calls = 0;
  bool ok = false;
};

// The callback captures `out` by reference, so the Outcome must outlive every Pump that may
// complete it.
uint64_t StartInto(CurlHttp& http, const std::string& url, Outcome& out) {
  return http.Start(url, out.body, [&out](bool ok) {
    ++out.calls;
    out.ok = ok;
  });
}

// Pumps every few milliseconds until `done` or about ten seconds.
template <typename F>
void PumpUntil(CurlHttp& http, F done) {
  // 2000 rounds of about 5 ms bound the wait near ten seconds. Each test then checks its results
  // whether or not `done` became true.
  for (int i = 0; i < 2000 && !done(); ++i) {
    http.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string Text(const Outcome& o) {
  return std::string(o.body->begin(), o.body->end());
}

HttpReply Body(std::string body, int status = 200) {
  HttpReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpReply Redirect(const std::string& to) {
  HttpReply r;
  r.status = 302;
  r.headers = {"Location: " + to};
  return r;
}

TEST(CurlHttp, BodiesArriveAlsoForErrorStatusesAndAfterRedirects) {
  TestHttpServer server;
  server.Route("/a", Body("hello"));
  server.Route("/missing", Body("gone", 404));
  server.Route("/moved", Redirect("/a"));
  CurlHttp http;
  Outcome a, missing, moved;
  StartInto(http, server.Url("/a"), a);
  StartInto(http, server.Url("/missing"), missing);
  StartInto(http, server.Url("/moved"), moved);
  PumpUntil(http, [&] { return a.calls && missing.calls && moved.calls; });
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(Text(a), "hello");
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(Text(missing), "gone");
  EXPECT_TRUE(moved.ok);
  EXPECT_EQ(Text(moved), "hello");
  // A 404 still counts as ok and keeps its body, and the redirect is followed. So /a is requested
  // twice: once directly and once through /moved.
  EXPECT_EQ(server.Requests("/a"), 2);
  EXPECT_EQ(a.calls + missing.calls + moved.calls, 3);
}

TEST(CurlHttp, UrlsThatMayNotBeFetchedFailWithoutARequest) {
  TestHttpServer server;
  server.Route("/to-file", Redirect("file:///etc/passwd"));
  server.Route("/to-ftp", Redirect("ftp://127.0.0.1/x"));
  const struct {
    const char* name;
    std::string url;
    const char* path;  // what reaches the server, if anything
  } cases[] = {
      {"file", "file:///etc/passwd", nullptr},
      {"ftp", "ftp://127.0.0.1/", nullptr},
      {"empty", "", nullptr},
      {"control character", server.Url("/a\r\nHost: x"), nullptr},
      {"longer than 8 KiB", server.Url("/" + std::string(8200, 'a')), nullptr},
      {"redirect to file", server.Url("/to-file"), "/to-file"},
      {"redirect to ftp", server.Url("/to-ftp"), "/to-ftp"},
  };
  // Each case gets its own client, and each must call done exactly once with failure. Bad schemes,
  // control characters and a path over 8 KiB never reach the server, as the zero requests for /a
  // confirm. The redirect cases hit their first path once and fail on the target.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurlHttp http;
    Outcome o;
    StartInto(http, c.url, o);
    PumpUntil(http, [&] { return o.calls > 0; });
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.ok);
    if (c.path) {
      EXPECT_EQ(server.Requests(c.path), 1);
    }
  }
  EXPECT_EQ(server.Requests("/a"), 0);
}

TEST(CurlHttp, BodiesAreCappedAndTheCapIsAFailure) {
  TestHttpServer server;
  // 1 MiB repeated 20 times offers 20 MiB. The body stops at exactly 16 MiB and the transfer
  // fails.
  HttpReply big = Body(std::string(1 << 20, 'x'));
  big.repeat = 20;
  server.Route("/big", big);
  HttpLimits unthrottled;
  unthrottled.maxBytesPerSecond = 0;
  CurlHttp http(unthrottled);
  Outcome o;
  StartInto(http, server.Url("/big"), o);
  PumpUntil(http, [&] { return o.calls > 0; });
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.body->size(), size_t{16} << 20);
}

TEST(CurlHttp, AServerThatClosesEarlyIsAFailureWithWhatArrived) {
  TestHttpServer server;
  HttpReply r = Body("0123456789");
  // The declared length of 1000 exceeds the 10 bytes sent, so the transfer fails but keeps those
  // 10 bytes.
  r.contentLength = 1000;
  server.Route("/short", r);
  CurlHttp http;
  Outcome o;
  StartInto(http, server.Url("/short"), o);
  PumpUntil(http, [&] { return o.calls > 0; });
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(Text(o), "0123456789");
}

TEST(CurlHttp, CancelEndsAHangingTransferAtOnceAndTheTimeoutEndsAnother) {
  TestHttpServer server;
  HttpReply hang;
  hang.hang = true;
  server.Route("/hang", hang);
  HttpLimits limits;
  limits.totalTimeoutMs = 300;
  CurlHttp http(limits);
  Outcome cancelled, timed;
  const uint64_t id = StartInto(http, server.Url("/hang"), cancelled);
  StartInto(http, server.Url("/hang"), timed);
  // Waiting until both requests arrive makes sure both transfers are running before the cancel.
  PumpUntil(http, [&] { return server.Requests("/hang") == 2; });
  const auto before = std::chrono::steady_clock::now();
  http.Cancel(id);
  // Cancel must return within 100 ms and never call the cancelled transfer's done. The other
  // transfer ends through the 300 ms total timeout with one failing call, leaving nothing running.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  PumpUntil(http, [&] { return timed.calls > 0; });
  EXPECT_EQ(cancelled.calls, 0);
  EXPECT_EQ(timed.calls, 1);
  EXPECT_FALSE(timed.ok);
  EXPECT_EQ(http.RunningCount(), 0u);
}

TEST(CurlHttp, AtMostEightRunAndTheRestWaitInOrder) {
  TestHttpServer server;
  HttpReply hang;
  hang.hang = true;
  server.Route("/hang", hang);
  server.Route("/a", Body("a"));
  CurlHttp http;
  std::vector<Outcome> hanging(8);
  std::vector<uint64_t> ids;
  for (Outcome& o : hanging)
    ids.push_back(StartInto(http, server.Url("/hang"), o));
  Outcome last;
  StartInto(http, server.Url("/a"), last);
  // The first eight requests fill the running slots. One more Pump shows the ninth still waiting
  // and not yet requested.
  PumpUntil(http, [&] { return server.Requests("/hang") == 8; });
  http.Pump();
  EXPECT_EQ(http.RunningCount(), 8u);
  EXPECT_EQ(http.WaitingCount(), 1u);
  EXPECT_EQ(server.Requests("/a"), 0);
  // Cancelling one hanging transfer frees a slot, and the waiting /a then runs and succeeds.
  // CancelAll at the end must not call any done.
  http.Cancel(ids[3]);
  PumpUntil(http, [&] { return last.calls > 0; });
  EXPECT_TRUE(last.ok);
  EXPECT_EQ(Text(last), "a");
  http.CancelAll();
  for (const Outcome& o : hanging)
    EXPECT_EQ(o.calls, 0);
}

TEST(CurlHttp, ADoneMayStartAndCancelOtherTransfers) {
  TestHttpServer server;
  server.Route("/a", Body("a"));
  server.Route("/b", Body("b"));
  HttpReply hang;
  hang.hang = true;
  server.Route("/hang", hang);
  CurlHttp http;
  Outcome second, cancelled;
  uint64_t cancelledId = 0;
  Outcome first;
  // The callback reads cancelledId by reference, so it sees the id assigned just after this Start
  // once /a completes during a later Pump. Starting /b and cancelling the hanging transfer from
  // inside a done must both work, leaving nothing running or waiting.
  http.Start(server.Url("/a"), first.body, [&](bool ok) {
    ++first.calls;
    StartInto(http, server.Url("/b"), second);
    http.Cancel(cancelledId);
  });
  cancelledId = StartInto(http, server.Url("/hang"), cancelled);
  PumpUntil(http, [&] { return second.calls > 0; });
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(Text(second), "b");
  EXPECT_EQ(cancelled.calls, 0);
  EXPECT_EQ(http.RunningCount() + http.WaitingCount(), 0u);
}

}  // namespace
}  // namespace kova
