/*
 * Checks the client from its text helpers up to whole retry sequences. Cases about what the client
 * builds from its arguments run on FakeHarness, whose scripted transport records the requests;
 * cases about what crosses the wire run on Harness, which joins the real transport to a loopback
 * server. Both harnesses record waits instead of sleeping and capture the notices, so a test can
 * compare the exact waits and texts without taking that time. Most tests are tables: each row gets
 * a fresh harness, and SCOPED_TRACE or the parameter name tells which row failed.
 */
#include "client/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_env.h"
#include "testing/fake_transport.h"
#include "testing/http_test_server.h"
#include "testing/recording_watcher.h"
#include "testing/status_matchers.h"

namespace zandrel::client {
namespace {

using std::chrono::seconds;
using testing::FakeEnv;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::ScriptedServer;

// Records each wait instead of sleeping.
SleepFunction Recording(std::vector<seconds>& sleeps) {
  // The lambda holds the vector by reference, so the vector must outlive every client that was
  // given this function.
  return [&sleeps](seconds wait) { sleeps.push_back(wait); };
}

// A client of the real transport with a recorded sleep and captured notices.
struct Harness {
  explicit Harness(const std::string& base_url, const std::string& api_key = "key")
      : transport(NewDefaultTransport({sys, "zandrel/1.0.0"})),
        client(Client::New(base_url, api_key, *transport, Recording(sleeps), err)) {}

  // Members are initialised in this order, not in that of the constructor's list: the transport is
  // built with `sys`, and the client takes the transport, `sleeps` and `err`, so it has to stay
  // last. Destruction runs the other way round, and the client goes first.
  FakeEnv sys;
  std::vector<seconds> sleeps;
  StringOutputStream err;
  std::unique_ptr<Transport> transport;
  Client client;
};

// Answers from a list, one per request; the last one repeats.
struct Answer {
  int status;
  std::string body;
  // Unset sends no Retry-After header, while an empty string sets the header with an empty value;
  // the retry cases use both.
  std::optional<std::string> retry_after;
};

LoopbackServer::Handler AnswerInTurn(std::vector<Answer> answers) {
  // The count sits behind a shared pointer because the lambda is not mutable and could not advance
  // a plain captured number; copies of the handler also go on sharing one count.
  auto next = std::make_shared<size_t>(0);
  return [answers = std::move(answers), next](const httplib::Request&, httplib::Response& r) {
    // The index stops at the last answer: with two answers, the third request gets index min(2, 1)
    // = 1. The list must hold at least one answer, since size() - 1 would wrap round for an empty
    // one.
    const Answer& a = answers[std::min(*next, answers.size() - 1)];
    ++*next;
    r.status = a.status;
    if (a.retry_after) r.set_header("Retry-After", *a.retry_after);
    if (!a.body.empty()) r.set_content(a.body, "text/plain");
  };
}

// A client of a scripted transport, for what the client makes of its
// arguments before anything reaches the network.
struct FakeHarness {
  explicit FakeHarness(const std::string& base_url, const std::string& api_key = "key")
      : transport(fake.Factory()()),
        client(Client::New(base_url, api_key, *transport, Recording(sleeps), err)) {}

  // Declared first because the constructor asks it for the transport. The tests keep scripting
  // answers and reading requests through this object after the client has been built on that
  // transport.
  testing::FakeTransport fake;
  std::vector<seconds> sleeps;
  StringOutputStream err;
  std::unique_ptr<Transport> transport;
  Client client;
};

// Seen in the URL sent: with an empty template it is the base URL as kept,
// and a base of only slashes leaves a whole URL in the template as it is.
TEST(NewTest, RemovesEveryTrailingSlash) {
  struct Case {
    std::string base, path, url;
  };
  for (const Case& c : std::vector<Case>{
           {"https://api.invalid", "", "https://api.invalid"},
           {"https://api.invalid///", "", "https://api.invalid"},
           {"https://api.invalid/prefix/", "", "https://api.invalid/prefix"},
           {"https://api.invalid/prefix//", "/x", "https://api.invalid/prefix/x"},
           {"/", "https://api.invalid/x", "https://api.invalid/x"}}) {
    SCOPED_TRACE(c.base);
    FakeHarness h(c.base);
    h.fake.Answer(c.url, testing::FakeTransport::Reply(200, "ok"));
    ASSERT_OK(h.client.Request("GET", c.path, nullptr, nullptr, std::nullopt));
    ASSERT_EQ(h.fake.requests().size(), 1u);
    EXPECT_EQ(h.fake.requests()[0].url, c.url);
  }
}

TEST(EscapePathSegmentTest, KeepsUnreservedAndSubDelimitersEscapesTheRest) {
  struct Case {
    std::string value, escaped;
  };
  // The slash has to be escaped, or a value such as "a/b c" would add a path segment. The explicit
  // length 4 keeps the trailing NUL byte, which a plain literal conversion would cut off, and the
  // two UTF-8 bytes of one letter are escaped one by one.
  for (const Case& c : std::vector<Case>{
           {"AZaz09-._~", "AZaz09-._~"},
           {"$&+:=@", "$&+:=@"},
           {"a/b c", "a%2Fb%20c"},
           {"x:y=1&z", "x:y=1&z"},
           {"/;,?", "%2F%3B%2C%3F"},
           {"\"`|%#<>[]\\^{}!'()*", "%22%60%7C%25%23%3C%3E%5B%5D%5C%5E%7B%7D%21%27%28%29%2A"},
           {std::string("\t\n\x7f\0", 4), "%09%0A%7F%00"},
           {"\xC3\xBC", "%C3%BC"},
           {"", ""}}) {
    EXPECT_EQ(EscapePathSegment(c.value), c.escaped) << c.value;
  }
}

TEST(EncodeQueryTest, SortsNamesAndEscapesFormStyle) {
  EXPECT_EQ(EncodeQuery({{"status", "open"}, {"q", "a b&c"}}), "q=a+b%26c&status=open");
  // Names sort by byte, so "B" comes before "a b" and "b". A space becomes "+" here but %20 in a
  // path segment, which is why a literal "+" must go out as %2B. EncodeQuery keeps an empty value
  // as "B="; leaving such parameters out is done by Request.
  EXPECT_EQ(EncodeQuery({{"b", "+/=~"}, {"a b", "\xC3\xBC"}, {"B", ""}}),
            "B=&a+b=%C3%BC&b=%2B%2F%3D~");
  EXPECT_EQ(EncodeQuery({}), "");
}

TEST(DurationTextTest, WholeSeconds) {
  struct Case {
    int64_t seconds;
    std::string text;
  };
  // Hours are the largest unit, so 90000 seconds read "25h0m0s". The last row has the magnitude
  // 9223372036854775808, which no int64_t can hold: divided by 3600 it gives 2562047788015215
  // hours and leaves 1808 seconds, that is 30m8s.
  for (const Case& c : std::vector<Case>{{0, "0s"},
                                         {1, "1s"},
                                         {45, "45s"},
                                         {60, "1m0s"},
                                         {90, "1m30s"},
                                         {120, "2m0s"},
                                         {3599, "59m59s"},
                                         {3600, "1h0m0s"},
                                         {90000, "25h0m0s"},
                                         {3661, "1h1m1s"},
                                         {-5, "-5s"},
                                         {-90, "-1m30s"},
                                         {INT64_MIN, "-2562047788015215h30m8s"}}) {
    EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
  }
}

// The URL that is sent, from base URL, template and parameters.
TEST(RequestTest, BuildsTheUrl) {
  const std::string base = "http://api.invalid";
  struct Case {
    std::string base_suffix;
    std::string path;
    // Without a value the test passes a null pointer, while an empty Params is passed as a real
    // but empty set. Request has to accept both, here and for the query.
    std::optional<Params> path_params;
    std::optional<Params> query;
    std::string url;
  };
  // Placeholders are matched as plain text: with id "7", "/t/:id/v/:id" has both places filled,
  // and ":idx" becomes "7x" because it begins with ":id". A name without a parameter stays in the
  // path as written. The ".." row shows that dot segments are sent unchanged.
  const std::vector<Case> cases = {
      {"//", "/api/v1/tasks", std::nullopt, std::nullopt, "/api/v1/tasks"},
      {"/prefix/", "/api/v1/tasks/:id", Params{{"id", "a/b c"}}, std::nullopt,
       "/prefix/api/v1/tasks/a%2Fb%20c"},
      {"/a b", "/x", std::nullopt, std::nullopt, "/a%20b/x"},
      {"", "/api/v1/tasks/:id", Params{{"id", "x:y=1&z"}}, std::nullopt, "/api/v1/tasks/x:y=1&z"},
      {"", "/api/v1/tasks/:id", Params{{"id", "\xC3\xBC"}}, std::nullopt, "/api/v1/tasks/%C3%BC"},
      {"", "/api/v1/tasks/:id", Params{{"id", ""}}, std::nullopt, "/api/v1/tasks/"},
      {"", "/api/v1/tasks/:id", Params{{"id", ".."}}, std::nullopt, "/api/v1/tasks/.."},
      {"", "/t/:id/v/:id", Params{{"id", "7"}}, std::nullopt, "/t/7/v/7"},
      {"", "/t/:idx/:other", Params{{"id", "7"}}, std::nullopt, "/t/7x/:other"},
      {"", "/t/:id", Params{}, std::nullopt, "/t/:id"},
      {"", "/t", std::nullopt, Params{{"status", "open"}, {"product_id", ""}, {"q", "a b&c"}},
       "/t?q=a+b%26c&status=open"},
      {"", "/t", std::nullopt, Params{{"z", "+"}, {"a", "1"}}, "/t?a=1&z=%2B"},
      {"", "/t", std::nullopt, Params{{"status", ""}, {"q", ""}}, "/t"},
      {"", "/t", std::nullopt, Params{}, "/t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_suffix + c.path);
    FakeHarness h(base + c.base_suffix);
    h.fake.Answer(base + c.url, testing::FakeTransport::Reply(200, "ok"));
    Result<std::string> result =
        h.client.Request("GET", c.path, c.path_params ? &*c.path_params : nullptr,
                         c.query ? &*c.query : nullptr, std::nullopt);
    ASSERT_OK(result);
    EXPECT_EQ(*result, "ok");
  }
}

TEST(RequestTest, SetsAuthorizationAndContentType) {
  const std::string url = "http://api.invalid/x";
  struct Case {
    std::string method, api_key;
    std::optional<std::string> body;
    std::vector<HttpHeader> headers;
  };
  // The last two rows separate a missing body from an empty one: an empty string is still a body
  // and brings the Content-Type header. Headers are compared as a list, so Authorization has to
  // come before Content-Type.
  const std::vector<Case> cases = {
      {"GET", "k1", std::nullopt, {{"Authorization", "Bearer k1"}}},
      {"POST", "", std::nullopt, {}},
      {"POST", "k2", "{\"a\":1}", {{"Authorization", "Bearer k2"}, {"Content-Type", "application/json"}}},
      {"POST", "", "", {{"Content-Type", "application/json"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " key=" + c.api_key + " body=" + c.body.value_or("(none)"));
    FakeHarness h("http://api.invalid", c.api_key);
    h.fake.Answer(url, testing::FakeTransport::Reply(200, "ok"));
    ASSERT_OK(h.client.Request(c.method, "/x", nullptr, nullptr, c.body));
    ASSERT_EQ(h.fake.requests().size(), 1u);
    const HttpRequest& sent = h.fake.requests()[0];
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, url);
    EXPECT_EQ(sent.headers, c.headers);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.timeout, Client::kExchangeLimit);
  }
}

// One exchange over the real transport on loopback: what the server
// receives of method, target, headers and body.
TEST(RequestTest, LoopbackSmoke) {
  LoopbackServer server(AnswerInTurn({{200, "ok"}}));
  // The space in the base URL and the one in the query value take different forms in the target:
  // "/a%20b/x" for the path, "q=a+b" for the query.
  Harness h(server.URL() + "/a b", "k1");
  const Params query = {{"q", "a b"}};
  Result<std::string> result = h.client.Request("POST", "/x", nullptr, &query, "{\"a\":1}");
  ASSERT_OK(result);
  EXPECT_EQ(*result, "ok");
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& sent = requests[0];
  // Gives "(none)" for a header that did not arrive, so that a missing header fails the comparison
  // with a readable text and the end iterator is never dereferenced.
  auto header = [&sent](const char* name) -> std::string {
    auto it = sent.headers.find(name);
    return it == sent.headers.end() ? "(none)" : it->second;
  };
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/a%20b/x?q=a+b");
  EXPECT_EQ(header("Authorization"), "Bearer k1");
  EXPECT_EQ(header("Content-Type"), "application/json");
  // The body {"a":1} is seven bytes long.
  EXPECT_EQ(header("Content-Length"), "7");
  EXPECT_EQ(sent.body, "{\"a\":1}");
  EXPECT_EQ(h.err.str(), "");
}

// A URL that does not parse, or a bad method, cannot become a request; a URL
// that parses but has no http(s) scheme or no host fails when it is sent.
// Neither reaches the network or standard error.
TEST(RequestTest, RefusesRequestsThatCannotBeCreatedOrSent) {
  struct Case {
    std::string method, base, prefix;
  };
  const std::string kCreating = "creating request: ", kSending = "request failed: ";
  for (const Case& c : std::vector<Case>{{"GET", "http://exa mple.com", kCreating},
                                         {"GET", "http://example.com:8o", kCreating},
                                         {"GET", "http://[::1", kCreating},
                                         {"GET", "http://example.com/\x01", kCreating},
                                         {"GET", "http://example.com/%zz", kCreating},
                                         {"GET", "http://example.com/%4", kCreating},
                                         {"GET", "127.0.0.1:8080", kCreating},
                                         {"GET", ":8080", kCreating},
                                         {"GE T", "http://example.com", kCreating},
                                         {"", "http://example.com", kCreating},
                                         {"GET", "ftp://example.com", kSending},
                                         {"GET", "example.com", kSending},
                                         {"GET", "", kSending},
                                         {"GET", "not a url", kSending},
                                         {"GET", "http://", kSending},
                                         {"GET", "http:///path", kSending},
                                         {"GET", "http:example.com", kSending}}) {
    SCOPED_TRACE(c.method + " " + c.base);
    FakeHarness h(c.base);
    Result<std::string> result = h.client.Request(c.method, "/x", nullptr, nullptr, "{}");
    ASSERT_FALSE(result.ok());
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the prefix; the rest of the text is left open and printed on failure.
    EXPECT_EQ(result.status().message().rfind(c.prefix, 0), 0u) << result.status().message();
    // A refusal stands for an answer the server gave. Here no server was asked, so a caller must
    // be able to tell the two apart.
    EXPECT_FALSE(result.status().IsRefused());
    EXPECT_TRUE(h.fake.requests().empty());
    EXPECT_EQ(h.err.str(), "");
  }
}

TEST(RequestTest, AcceptsHttpAndHttpsUrlsWithHostForms) {
  // Calls CheckRequest directly, so nothing is sent. The rows cover an upper-case scheme, user
  // information, a port, a query with a fragment, a bracketed IPv6 host and a colon with no port
  // after it.
  for (const std::string& url :
       {"http://example.com", "HTTPS://user:pw@example.com:8443/p?q#f", "http://[::1]:80/x",
        "http://127.0.0.1", "http://h:/"}) {
    EXPECT_TRUE(CheckRequest("PATCH", url).ok()) << url << ": "
                                                 << CheckRequest("PATCH", url).message();
  }
}

TEST(RequestTest, EmptySuccessfulAnswerIsAnEmptyBody) {
  // 204 lies within 200 to 299, so the result is a success holding an empty string, not an error
  // about a missing body.
  LoopbackServer server(AnswerInTurn({{204, ""}}));
  Harness h(server.URL());
  Result<std::string> result = h.client.Request("POST", "/x", nullptr, nullptr, "{}");
  ASSERT_OK(result);
  EXPECT_EQ(*result, "");
  EXPECT_EQ(h.err.str(), "");
}

// The refusal an unsuccessful answer becomes: the status and the body.
struct Refusal {
  int status;
  std::string body;
};

// Answers after a first 429, the notices the client writes meanwhile, and
// what the request ends with.
struct RetryCase {
  const char* name;
  // The last answer repeats, so a single 429 is enough to use up all four attempts.
  std::vector<Answer> answers;
  std::string notices;
  // The waits that reached the sleep function. They can be fewer than the notices, because a wait
  // of zero or less is announced but not slept.
  std::vector<seconds> sleeps;
  // Counts the first send as well as the retries.
  size_t requests;
  std::optional<Refusal> refusal;  // none: success with body "done"
};

class RetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryTest, RetriesRateLimitedRequests) {
  const RetryCase& c = GetParam();
  LoopbackServer server(AnswerInTurn(c.answers));
  Harness h(server.URL());
  testing::RecordingWatcher watcher;
  Result<std::string> result = h.client.Request("POST", "/x", nullptr, nullptr, "{\"n\":1}", &watcher);
  // Each attempt's answer is watched from its beginning.
  EXPECT_EQ(watcher.begins, static_cast<int>(c.requests));
  EXPECT_TRUE(watcher.released);
  // Picks the answer served last: four requests against one answer give min(4, 1) - 1 = 0, and two
  // requests against two answers give 1. What the watcher holds must be that body alone, without
  // the bodies of earlier attempts.
  EXPECT_EQ(watcher.seen, c.answers[std::min(c.requests, c.answers.size()) - 1].body);
  if (c.refusal) {
    ASSERT_FALSE(result.ok());
    const Status& refused = result.status();
    const std::string code = std::to_string(c.refusal->status);
    EXPECT_TRUE(refused.IsRefused());
    EXPECT_EQ(refused.message(), "request failed with status " + code);
    EXPECT_EQ(refused.answer(), "HTTP " + code);
    EXPECT_EQ(refused.answer_body(), c.refusal->body);
  } else {
    ASSERT_OK(result);
    EXPECT_EQ(*result, "done");
  }
  EXPECT_EQ(h.err.str(), c.notices);
  EXPECT_EQ(h.sleeps, c.sleeps);
  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), c.requests);
  // A retry must repeat the whole body, not just the request line and headers.
  for (const RecordedRequest& r : requests) EXPECT_EQ(r.body, "{\"n\":1}");
}

// Takes the duration as finished text instead of calling DurationText, so the expected notice does
// not depend on the code under test.
std::string Waiting(const std::string& duration) {
  return "Rate limited. Retrying in " + duration + "...\n";
}

// The body is the one RetriesRateLimitedRequests expects whenever a case names no refusal.
const Answer kDone{200, "done"};

// A Retry-After that is no whole number falls back to 2^attempt: "abc" on the second answer means
// attempt 1 and 2 seconds. 9223372036854775808 does not fit a signed 64-bit number and so counts
// as no number, giving 1 second. 9223372036854775807 does fit and is cut to 9223372036 seconds,
// which is 2562047h47m16s. Zero and negative values are announced and retried without a sleep.
// Statuses other than 429 end the request at once, also after an earlier retry.
INSTANTIATE_TEST_SUITE_P(
    Client, RetryTest,
    ::testing::Values(
        RetryCase{"FourTimesWithoutRetryAfter",
                  {{429, "slow down"}},
                  Waiting("1s") + Waiting("2s") + Waiting("4s"),
                  {seconds(1), seconds(2), seconds(4)},
                  4,
                  Refusal{429, "slow down"}},
        RetryCase{"FourTimesWithRetryAfter",
                  {{429, "", "3"}},
                  Waiting("3s") + Waiting("3s") + Waiting("3s"),
                  {seconds(3), seconds(3), seconds(3)},
                  4,
                  Refusal{429, ""}},
        RetryCase{"ThenSuccess", {{429, "busy"}, kDone}, Waiting("1s"), {seconds(1)}, 2,
                  std::nullopt},
        RetryCase{"TextOnSecondAttempt",
                  {{429, ""}, {429, "", "abc"}, kDone},
                  Waiting("1s") + Waiting("2s"),
                  {seconds(1), seconds(2)},
                  3,
                  std::nullopt},
        RetryCase{"Fraction", {{429, "", "1.5"}, kDone}, Waiting("1s"), {seconds(1)}, 2,
                  std::nullopt},
        RetryCase{"Empty", {{429, "", ""}, kDone}, Waiting("1s"), {seconds(1)}, 2, std::nullopt},
        RetryCase{"Date",
                  {{429, "", "Wed, 21 Oct 2015 07:28:00 GMT"}, kDone},
                  Waiting("1s"),
                  {seconds(1)},
                  2,
                  std::nullopt},
        RetryCase{"Zero", {{429, "", "0"}, kDone}, Waiting("0s"), {}, 2, std::nullopt},
        RetryCase{"Negative", {{429, "", "-3"}, kDone}, Waiting("-3s"), {}, 2, std::nullopt},
        RetryCase{"Minutes", {{429, "", "90"}, kDone}, Waiting("1m30s"), {seconds(90)}, 2,
                  std::nullopt},
        RetryCase{"PlusSign", {{429, "", "+7"}, kDone}, Waiting("7s"), {seconds(7)}, 2,
                  std::nullopt},
        RetryCase{"BeyondSigned64Bit",
                  {{429, "", "9223372036854775808"}, kDone},
                  Waiting("1s"),
                  {seconds(1)},
                  2,
                  std::nullopt},
        RetryCase{"LargestHonoured",
                  {{429, "", "9223372036854775807"}, kDone},
                  Waiting("2562047h47m16s"),
                  {seconds(9223372036)},
                  2,
                  std::nullopt},
        RetryCase{"ServerErrorWithBody", {{500, "{\"error\":\"boom\"}"}}, "", {}, 1,
                  Refusal{500, "{\"error\":\"boom\"}"}},
        RetryCase{"ServerErrorWithoutBody", {{503, ""}}, "", {}, 1, Refusal{503, ""}},
        RetryCase{"NotFoundAfterRateLimit", {{429, ""}, {404, "missing"}}, Waiting("1s"),
                  {seconds(1)}, 2, Refusal{404, "missing"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures of the exchange itself end the request at once, whatever the
// attempt.
TEST(RequestTest, TransportFailuresAreNotRetried) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::string prefix;
    std::string stderr_text;
  };
  // Content-Length 0 makes this a complete answer, so the exchange itself succeeds and the client
  // goes on to its retry.
  const std::string rate_limited = "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n";
  // In the first row the only scripted reply is used up by the 429, so the second send fails
  // although retries remain; the notice of the first wait is still expected. In the second row 7
  // of 50 promised bytes arrive, which fails the read in spite of status 200, and the spare 429
  // reply must stay unused.
  for (const Case& c : std::vector<Case>{
           {"NobodyListeningAfterRateLimit", {{rate_limited}}, "request failed: ", Waiting("1s")},
           {"BodyCutShort",
            {{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial"}, {rate_limited}},
            "reading response: ",
            ""}}) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.replies);
    Harness h(server.URL());
    Result<std::string> result = h.client.Request("GET", "/x", nullptr, nullptr, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().message().rfind(c.prefix, 0), 0u) << result.status().message();
    // Some cause has to follow the prefix; its wording is left to the transport.
    EXPECT_GT(result.status().message().size(), c.prefix.size());
    EXPECT_EQ(h.err.str(), c.stderr_text);
    // One connection in both rows: the failed second send never reached the server, and the broken
    // body led to no second send.
    EXPECT_EQ(server.connections(), 1);
  }
}

}  // namespace
}  // namespace zandrel::client
