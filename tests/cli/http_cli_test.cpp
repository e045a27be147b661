// 'kova http get' against a server the test starts on 127.0.0.1: text conversion, chaining,
// refused redirects, cancels and timeouts, as a tool outside the project reads the output.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "testutil/http_server.h"
#include "testutil/run_kova.h"

namespace kova {
namespace {

using test::HttpReply;
using test::RunKova;
using test::TestHttpServer;

// Only the body is set; status, headers and hang keep HttpReply's defaults unless a test sets
// them.
HttpReply Body(std::string body) {
  HttpReply r;
  r.body = std::move(body);
  return r;
}

// "hN what rest" lines by "hN what".
std::map<std::string, std::string> Lines(const std::string& out) {
  // The key is the text before the second space and the value is the rest: "h1 length 7" maps "h1
  // length" to "7". A line with fewer than two spaces, such as "h1 cancelled", becomes a key with
  // an empty value. If a key repeats, the later line wins.
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    if (second == std::string::npos) {
      lines[line] = "";
      continue;
    }
    lines[line.substr(0, second)] = line.substr(second + 1);
  }
  return lines;
}

// The four URLs in one command get handles h1 to h4 in argument order. Text is printed as hex of
// the converted bytes. Length counts those bytes: 14 hex digits give 7. The damaged body still
// ends with a done line.
TEST(HttpCli, TextArrivesAsShiftJisLinesJoinedByOne) {
  TestHttpServer server;
  server.Route("/euc", Body("\xA4\xA2\r\n\x8E\xB1\r\n\xC9\xBD"));
  server.Route("/kanji", Body("\xB4\xC1"));
  server.Route("/kata", Body("\xA5\xA2"));
  server.Route("/damaged", Body("\xA4\x41\x8F\xB0\xA1z\xA4"));
  const auto r = RunKova({"http", "get", server.Url("/euc"), server.Url("/kanji"),
                          server.Url("/kata"), server.Url("/damaged")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  EXPECT_EQ(lines["h1 text"], "82a001b101955c");
  EXPECT_EQ(lines["h1 length"], "7");
  EXPECT_EQ(lines["h1 source"], server.Url("/euc"));
  EXPECT_EQ(lines["h2 text"], "8abf");
  EXPECT_EQ(lines["h3 text"], "8341");
  EXPECT_EQ(lines["h4 text"], "3f3f7a");
  for (const char* name : {"h1", "h2", "h3", "h4"})
    EXPECT_TRUE(lines.count(std::string(name) + " done")) << name << "\n" << r.out;
  // Converting and printing the body must not fetch it a second time.
  EXPECT_EQ(server.Requests("/euc"), 1);
}

// "!h1" becomes handle h2 and downloads the URL that h1 received as its body; /list's body is
// /euc's address.
TEST(HttpCli, ABangSourceDownloadsWhatAnotherReceivedAndRedirectsLeaveTheWeb) {
  TestHttpServer server;
  server.Route("/euc", Body("\xB4\xC1"));
  server.Route("/list", Body(server.Url("/euc")));
  HttpReply toFile;
  toFile.status = 302;
  // The 302 points outside http. h3 must still report done, with length 0, so the redirect target
  // is not read.
  toFile.headers = {"Location: file:///etc/hostname"};
  server.Route("/to-file", toFile);
  const auto r = RunKova({"http", "get", server.Url("/list"), "!h1", server.Url("/to-file")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  EXPECT_EQ(lines["h2 source"], server.Url("/euc"));
  EXPECT_EQ(lines["h2 text"], "8abf");
  EXPECT_TRUE(lines.count("h3 done")) << r.out;
  EXPECT_EQ(lines["h3 length"], "0");
}

TEST(HttpCli, AServerThatNeverAnswersIsCancelledOrTimedOut) {
  TestHttpServer server;
  HttpReply hang;
  hang.hang = true;
  server.Route("/hang", hang);
  const auto start = std::chrono::steady_clock::now();
  // --cancel-after makes "h1 cancelled" the first output line, and the exit code is 0.
  const auto cancelled = RunKova({"http", "get", server.Url("/hang"), "--cancel-after", "300"});
  ASSERT_EQ(cancelled.code, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out.rfind("h1 cancelled\n", 0), 0u) << cancelled.out;
  // --timeout does not print "cancelled": the run reports "h1 done", so a timeout counts as a
  // finished request.
  const auto timed = RunKova({"http", "get", server.Url("/hang"), "--timeout", "300"});
  ASSERT_EQ(timed.code, 0) << timed.err;
  EXPECT_EQ(timed.out.rfind("h1 done ", 0), 0u) << timed.out;
  // A bound on both runs together, so neither may wait on the hanging server for long.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Usage errors: no URL, an unknown verb, and a zero timeout.
TEST(HttpCli, WrongCommandLinesExitTwo) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"http", "get"},
                                             {"http", "fetch", "http://x/"},
                                             {"http", "get", "--timeout", "0", "x"}}) {
    const auto r = RunKova(args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
  }
}

}  // namespace
}  // namespace kova
