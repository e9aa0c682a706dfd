// One table of transport behaviour, run against the platform's real
// transport on Linux and, in the Windows unit tests, under Wine: a request,
// the raw bytes a loopback server answers with, and the outcome expected,
// word for word where both platforms share the words.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "testing/fake_env.h"
#include "testing/recording_watcher.h"
#include "testing/scripted_server.h"
#include "testing/status_matchers.h"
#include "transport/transport.h"

namespace zandrel {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;

// One row of the table: the fields down to `sink` shape the request, `script` is what the server
// answers, and the rest is the expected outcome. A non-empty `error` selects the failed-send
// checks, and `status`, `body_read` and `body_error` are then not looked at; `requests` is
// compared either way. The rows use designated initializers, which C++ accepts only in declaration
// order, so moving a field here means reordering every row that names it.
struct BehaviourCase {
  // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
  // and underscores and wants each name used once.
  const char* name;
  std::string method = "GET";
  // Appended to the server's URL; an absolute URL is taken as it is.
  std::string target = "/x";
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  // Long enough not to decide the outcome of an ordinary case. The cases about the limit set 300
  // or 500 ms to stay quick, and one sets 0 to ask for no limit.
  std::chrono::milliseconds timeout{10000};
  // The same 1 GiB that HttpRequest has by default; cases about the ceiling lower it so that a few
  // bytes or KiB are enough to pass it.
  uint64_t max_body_bytes = uint64_t{1} << 30;
  // A body sink that keeps the pieces, or one that refuses the first.
  enum class Sink { kNone, kKeep, kRefuse } sink = Sink::kNone;
  // One reply for each request, in order, so a redirect case needs an entry for every hop.
  // BodyStalls and BodyCutShort both declare 100 bytes and send fewer; the `true` after the bytes
  // in BodyStalls is what makes it end at the time limit rather than with a closed connection. An
  // empty script goes with the cases in which no request should reach the server.
  std::vector<ScriptedReply> script;
  // The send's failure, "$URL" standing for the server's URL. A text that
  // ends in ": " is a prefix (the cause is the platform's own); empty when
  // an answer is expected.
  std::string error;
  int status = 0;
  std::string body_read;   // in `body`, or what the sink got
  std::string body_error;  // body_status's message; empty: the body is whole
  // What reached the server: each request's method and target, " auth" when
  // it carried Authorization and " length=N" for a declared body length.
  std::string requests;
  // Why the case is left out on Windows, where the library behaves
  // otherwise; empty: it runs everywhere.
  const char* not_on_windows = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BehaviourCase; otherwise a failing case is printed as a dump of its bytes.
void PrintTo(const BehaviourCase& c, std::ostream* os) { *os << c.name; }

// Reduces the recorded request heads to the notation of `requests`, joined by " | " in order of
// arrival. A POST of "payload" to /x that is redirected by a 303 to /y gives "POST /x length=7 |
// GET /y". No heads give an empty string, which is how a case states that nothing was sent.
std::string Summary(const std::vector<std::string>& heads) {
  std::string summary;
  for (const std::string& head : heads) {
    if (!summary.empty()) summary += " | ";
    const size_t first_space = head.find(' ');
    // Cuts at the second space, which drops the HTTP version: in "POST /x HTTP/1.1" the spaces are
    // at 4 and 7, so the first 7 characters stay. A head without a second space is kept whole,
    // since substr takes npos as "to the end".
    summary += head.substr(0, head.find(' ', first_space + 1));
    // Header names may arrive in any case, so the search runs on a lower-cased copy. The copy
    // changes byte for byte and keeps its length, so an offset found in it is valid in `head` too.
    std::string lower = head;
    // The cast to unsigned char matters: std::tolower is undefined for a negative value, which a
    // plain char above 0x7f can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The leading line break ties the match to the start of a header line, so a name that merely
    // ends in "authorization" does not count. Only presence is noted, not the value.
    if (lower.find("\r\nauthorization:") != std::string::npos) summary += " auth";
    if (size_t at = lower.find("\r\ncontent-length: "); at != std::string::npos) {
      // 18 is the length of the searched text: 2 for the line break, 15 for the name with its
      // colon, 1 for the blank. The search for the closing CR starts at `at + 2`, past the CR that
      // begins the match; starting at `at` would find that one and make the count wrap around.
      summary += " length=" + head.substr(at + 18, head.find('\r', at + 2) - at - 18);
    }
  }
  return summary;
}

// A redirect answer with an explicitly empty body, so that its end does not depend on the
// connection closing. `location` goes in unescaped, which lets a case send control characters or
// the $PORT placeholder.
std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\n\r\n";
}

// Answers for a chain that starts at any path and goes on to /1, /2 and so forth, with the 200
// last. With 9 redirects there are ten requests, /x to /9, and the last gets "arrived". With 10,
// the answer to /9 is the tenth redirect, so the send fails there: /10 is never asked for and the
// final reply stays unused.
std::vector<ScriptedReply> RedirectChain(int redirects) {
  std::vector<ScriptedReply> script;
  for (int i = 1; i <= redirects; ++i) script.push_back({Redirect(302, "/" + std::to_string(i))});
  script.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\narrived"});
  return script;
}

// The length is passed because the data contains zero bytes: built from the pointer alone, the
// string would end at the first of them. It must agree with the Content-Length in GzipDecoded,
// which counts the encoded bytes.
const std::string kGzipBody(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xca\x4f\xa9"
    "\x04\x00\x81\x21\x6f\xed\x0c\x00\x00\x00",
    32);
const std::vector<HttpHeader> kAuthorized = {{"Authorization", "Bearer k3y"}};

class BehaviourTest : public ::testing::TestWithParam<BehaviourCase> {};

TEST_P(BehaviourTest, AnswersAsTheTableSays) {
  const BehaviourCase& c = GetParam();
#ifdef _WIN32
  // Runs before the server is started, so a skipped case opens nothing. The field is dereferenced
  // without a null check and must therefore stay a string, empty by default.
  if (*c.not_on_windows != '\0') GTEST_SKIP() << c.not_on_windows;
#endif
  ScriptedServer server(c.script);
  HttpRequest request{c.method, c.target.starts_with("/") ? server.URL() + c.target : c.target,
                      c.headers, c.body, c.timeout, c.max_body_bytes};
  std::string sunk;
  if (c.sink == BehaviourCase::Sink::kKeep) {
    // Captures `sunk` by reference, which is sound because `sunk` is declared before the request
    // and is read only after Send has returned.
    request.body_sink = [&sunk](std::string_view piece) {
      sunk.append(piece);
      return Status::OK();
    };
  } else if (c.sink == BehaviourCase::Sink::kRefuse) {
    request.body_sink = [](std::string_view) { return Status::ReadFailed("disk full"); };
  }
  testing::RecordingWatcher watcher;
  // Set even when the case has a sink, so that the checks below can show that a sink keeps the
  // watcher from being called. The request does not own it; it has to live until Send returns.
  request.body_watcher = &watcher;
  // Keeps proxy variables of the machine running the tests out of the outcome. It is a named
  // variable because the transport holds a reference to its Env and reads it at each hop.
  const testing::FakeEnv no_environment;
  // The transport is a temporary that is gone once this statement ends, so every check below works
  // on what the response itself owns.
  Result<HttpResponse> result =
      NewDefaultTransport({no_environment, "zandrel/test"})->Send(request);
  if (!c.error.empty()) {
    // The streamed text is evaluated only if the assertion fails, that is, when there is a result,
    // so reading `result->status` here is valid.
    ASSERT_FALSE(result.ok()) << "status " << result->status;
    EXPECT_TRUE(result.status().IsSendFailed());
    std::string expected = c.error;
    ReplaceAll(expected, "$URL", server.URL());
    // With the prefix form the test fixes the method and URL but leaves the cause open, as in
    // ClosedWithoutAnswer.
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(result.status().message().starts_with(expected)) << result.status().message();
    } else {
      EXPECT_EQ(result.status().message(), expected);
    }
  } else {
    // Must be the ASSERT form: it leaves the test on a failed send, before the lines below
    // dereference the result.
    ASSERT_OK(result);
    EXPECT_EQ(result->status, c.status);
    // A body past the ceiling is expected to come back empty, not cut: BodyPastTheCeiling has no
    // `body_read` although 64 KiB were allowed. BodyCutShort and BodyStalls do keep what came.
    EXPECT_EQ(c.sink == BehaviourCase::Sink::kNone ? result->body : sunk, c.body_read);
    if (c.sink != BehaviourCase::Sink::kNone) EXPECT_EQ(result->body, "");
    EXPECT_EQ(result->body_status.message(), c.body_error);
    if (!c.body_error.empty()) EXPECT_TRUE(result->body_status.IsReadFailed());
    // The watcher sees the final answer's body grow (a sink takes its place).
    EXPECT_EQ(watcher.begins, c.sink == BehaviourCase::Sink::kNone ? 1 : 0);
    // Holds for sink cases as well, where the watcher is never called. The count of begins above
    // stays at 1 for a chain of redirects too, since only the final answer's body is announced.
    EXPECT_TRUE(watcher.grew_in_order);
    // Expected after a body that failed just as after a whole one, because the watched memory
    // leaves the exchange in both cases.
    EXPECT_EQ(watcher.released, c.sink == BehaviourCase::Sink::kNone);
    // Past the ceiling the response's body is emptied, while the watcher may already have seen
    // pieces of it, so the two are not compared there. A body cut short or stalled is still
    // compared.
    if (c.sink == BehaviourCase::Sink::kNone && (c.body_error.empty() || !result->body.empty())) {
      EXPECT_EQ(watcher.seen, result->body);
    }
  }
  // Reached by failed sends too, where it proves how far the exchange got: a header with a line
  // break in its value must leave no request at all, while a redirect to file: leaves the first
  // one.
  EXPECT_EQ(Summary(server.Heads()), c.requests);
}

// Some rows work as pairs. Four bytes pass a ceiling of 4 and fail one of 3, so the limit itself
// is allowed. AuthorizationDroppedForAnotherHost returns to the same server under the name
// localhost, so a different host name alone must cost the header. An unsupported scheme in a
// Location is reported with the target's URL, not with the URL that sent the redirect.
INSTANTIATE_TEST_SUITE_P(
    Transport, BehaviourTest,
    ::testing::Values(
        BehaviourCase{.name = "StatusHeadersAndBody",
                      .script = {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}},
                      .status = 404, .body_read = "gone", .requests = "GET /x"},
        BehaviourCase{.name = "NoLimitWithTimeoutZero",
                      .timeout = std::chrono::milliseconds(0),
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                      .status = 200, .body_read = "ok", .requests = "GET /x"},
        BehaviourCase{.name = "GzipDecoded",
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 32"
                                  "\r\n\r\n" + kGzipBody}},
                      .status = 200, .body_read = "decoded body", .requests = "GET /x",
                      .not_on_windows = "WinHTTP under Wine decodes no compression"},
        BehaviourCase{.name = "BodyUpToTheCeiling", .max_body_bytes = 4,
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfull"}},
                      .status = 200, .body_read = "full", .requests = "GET /x"},
        BehaviourCase{.name = "BodyPastTheCeiling", .max_body_bytes = 64 * 1024,
                      .script = {{"HTTP/1.1 200 OK\r\n\r\n" + std::string(200 * 1024, 'a'), true}},
                      .status = 200, .body_error = "the answer is larger than 64 KiB",
                      .requests = "GET /x"},
        BehaviourCase{.name = "BodyPastAnOddCeiling", .max_body_bytes = 3,
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfull"}},
                      .status = 200, .body_error = "the answer is larger than 3 bytes",
                      .requests = "GET /x"},
        BehaviourCase{.name = "SinkGetsTheBody", .sink = BehaviourCase::Sink::kKeep,
                      .script = {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"}},
                      .status = 200, .body_read = "abcde", .requests = "GET /x"},
        BehaviourCase{.name = "SinkFailureEndsTheBody", .sink = BehaviourCase::Sink::kRefuse,
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfull"}},
                      .status = 200, .body_error = "disk full", .requests = "GET /x"},
        BehaviourCase{.name = "BodyCutShort",
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}},
                      .status = 200, .body_read = "short",
                      .body_error = "the connection closed before the body ended",
                      .requests = "GET /x"},
        BehaviourCase{.name = "BodyStalls",
                      .timeout = std::chrono::milliseconds(500),
                      .script = {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nslow", true}},
                      .status = 200, .body_read = "slow", .body_error = "time limit exceeded",
                      .requests = "GET /x"},
        BehaviourCase{.name = "NoAnswerInTime",
                      .timeout = std::chrono::milliseconds(300),
                      .script = {{"", true}},
                      .error = "Get \"$URL/x\": time limit exceeded", .requests = "GET /x"},
        BehaviourCase{.name = "ClosedWithoutAnswer", .script = {{""}},
                      .error = "Get \"$URL/x\": ", .requests = "GET /x"},
        BehaviourCase{.name = "HeadCutShort", .script = {{"HTTP/1.1 200 OK\r\nContent-Le"}},
                      .error = "Get \"$URL/x\": ", .requests = "GET /x",
                      .not_on_windows = "WinHTTP takes a head cut short for a whole one"},
        BehaviourCase{.name = "NobodyListening", .script = {},
                      .error = "Get \"$URL/x\": connection refused"},
        BehaviourCase{.name = "HostNotFound", .target = "http://nowhere.invalid/x",
                      .error = "Get \"http://nowhere.invalid/x\": no such host"},
        BehaviourCase{.name = "OnlyHttpAndHttps", .target = "ftp://127.0.0.1/x",
                      .error = "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
        BehaviourCase{.name = "RedirectToAnotherSchemeFails",
                      .script = {{Redirect(302, "file:///etc/hosts")}},
                      .error = "Get \"file:///etc/hosts\": unsupported protocol scheme \"file\"",
                      .requests = "GET /x"},
        BehaviourCase{.name = "HostileLocationQuotedWithEscapes",
                      .script = {{Redirect(302, "x:\x1b]0;TITLE\a\x1b[2J\"")}},
                      .error = "Get \"x:\\x1b]0;TITLE\\a\\x1b[2J\\\"\": unsupported protocol scheme \"x\"",
                      .requests = "GET /x"},
        BehaviourCase{.name = "HeaderThatWouldSplitTheHeadRefused",
                      .headers = {{"Authorization", "Bearer k\r\nX-Evil: 1"}},
                      .error = "Get \"$URL/x\": invalid header field value for \"Authorization\""},
        BehaviourCase{.name = "NineRedirectsFollowed", .script = RedirectChain(9),
                      .status = 200, .body_read = "arrived",
                      .requests = "GET /x | GET /1 | GET /2 | GET /3 | GET /4 | GET /5 | GET /6 | "
                                  "GET /7 | GET /8 | GET /9"},
        BehaviourCase{.name = "TenthRedirectFails", .script = RedirectChain(10),
                      .error = "Get \"$URL/9\": stopped after 10 redirects",
                      .requests = "GET /x | GET /1 | GET /2 | GET /3 | GET /4 | GET /5 | GET /6 | "
                                  "GET /7 | GET /8 | GET /9"},
        BehaviourCase{.name = "AuthorizationStaysWithTheHost", .headers = kAuthorized,
                      .script = {{Redirect(302, "/final")},
                                 {"HTTP/1.1 200 OK\r\nX-Hop: final\r\nContent-Length: 2\r\n\r\nok"}},
                      .status = 200, .body_read = "ok", .requests = "GET /x auth | GET /final auth"},
        BehaviourCase{.name = "AuthorizationDroppedForAnotherHost", .headers = kAuthorized,
                      .script = {{Redirect(302, "http://localhost:$PORT/final")},
                                 {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                      .status = 200, .body_read = "ok", .requests = "GET /x auth | GET /final"},
        BehaviourCase{.name = "SeeOtherTurnsPostIntoGet", .method = "POST",
                      .headers = {{"Content-Type", "text/plain"}}, .body = "payload",
                      .script = {{Redirect(303, "/y")},
                                 {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                      .status = 200, .body_read = "ok", .requests = "POST /x length=7 | GET /y"},
        BehaviourCase{.name = "TemporaryRedirectKeepsMethodAndBody", .method = "POST",
                      .headers = {{"Content-Type", "text/plain"}}, .body = "payload",
                      .script = {{Redirect(307, "/y")},
                                 {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                      .status = 200, .body_read = "ok",
                      .requests = "POST /x length=7 | POST /y length=7"},
        BehaviourCase{.name = "RedirectWithoutLocationIsTheAnswer",
                      .script = {{"HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\nstays"}},
                      .status = 302, .body_read = "stays", .requests = "GET /x"},
        BehaviourCase{.name = "HugeHeadRefused",
                      .script = {{"HTTP/1.1 200 OK\r\nX-Big: " + std::string(300 * 1024, 'a') +
                                  "\r\nContent-Length: 2\r\n\r\nok"}},
                      .error = "Get \"$URL/x\": the answer's header is too large",
                      .requests = "GET /x",
                      .not_on_windows = "WinHTTP under Wine drops an oversized header line"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zandrel
