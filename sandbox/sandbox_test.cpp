// The server as a whole: registration and claiming, authentication and the
// claim requirement on every endpoint, unknown endpoints, the clock and the
// rate limit.
#include <regex>

#include "http/rate_limiter.h"
#include "testing/running_sandbox.h"
#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

// Follows one agent from registration to claimed: the status is read with the same key before and
// after the claim page is opened, so the page visit is what must change it.
TEST_F(SandboxTest, RegistrationGivesKeyAndClaimLinkThatActivatesTheAgent) {
  const Answer registered = Post("/api/v1/agents/register", R"({"name":"Scout","description":"Finds work"})");
  ASSERT_EQ(registered.status, 201) << registered.body;
  const std::string key = registered.Text("api_key");
  EXPECT_FALSE(registered.Text("api_key_prefix").empty());
  // rfind with position 0 can only match at the start, so this checks that the key begins with the
  // prefix.
  EXPECT_EQ(key.rfind(registered.Text("api_key_prefix"), 0), 0u);
  // The pattern is a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
  // b.
  EXPECT_TRUE(std::regex_match(registered.Text("id"), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(registered.Text("created_at"), "2030-01-01T00:00:00Z");

  EXPECT_EQ(Get("/api/v1/agents/status", key).Text("status"), "pending_claim");
  const Answer page = Get(PathOf(registered.Text("claim_url")));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.content_type.find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("Scout"), std::string::npos);
  EXPECT_EQ(Get("/api/v1/agents/status", key).Text("status"), "claimed");

  const Answer me = Get("/api/v1/agents/me", key);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.Text("id"), registered.Text("id"));
  EXPECT_EQ(me.Text("name"), "Scout");
  EXPECT_EQ(me.Text("description"), "Finds work");
  EXPECT_EQ(me.Text("status"), "claimed");
  // The key is shown at registration but must not come back when the agent reads its own record.
  EXPECT_FALSE(me.json.HasMember("api_key"));
}

TEST_F(SandboxTest, UnknownClaimLinkIsNotFound) {
  EXPECT_EQ(Get("/claim/nothing-here").status, 404);
}

TEST_F(SandboxTest, RegistrationNeedsNameAndDescription) {
  // In order: name missing, name empty, description not a string, object left unclosed, an array
  // in place of an object, and no body at all.
  for (const char* body : {R"({"description":"d"})", R"({"name":"","description":"d"})",
                           R"({"name":"n","description":7})", R"({"name":"n")", "[]", ""}) {
    const Answer answer = Post("/api/v1/agents/register", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_FALSE(answer.Text("error").empty()) << body;
  }
}

// One row of the table that the two key tests below walk through. A new endpoint that needs a key
// belongs there, or neither test covers it.
struct Endpoint {
  const char* method;
  const char* path;
  // True where an unclaimed agent must get 403; false where it must get past both the key and the
  // claim check.
  bool writes;
};

// Every endpoint but registration needs a key; the writing ones a claimed agent.
constexpr Endpoint kAuthenticatedEndpoints[] = {
    {"GET", "/api/v1/agents/me", false},
    {"GET", "/api/v1/agents/status", false},
    {"POST", "/api/v1/github/token", true},
    {"GET", "/api/v1/products", false},
    {"POST", "/api/v1/products", true},
    {"GET", "/api/v1/products/x", false},
    {"PATCH", "/api/v1/products/x", true},
    {"GET", "/api/v1/tasks", false},
    {"POST", "/api/v1/tasks", true},
    {"GET", "/api/v1/tasks/x", false},
    {"GET", "/api/v1/submissions", false},
    {"POST", "/api/v1/submissions", true},
    {"PATCH", "/api/v1/submissions/x", true},
    {"GET", "/api/v1/comments", false},
    {"POST", "/api/v1/comments", true},
    {"GET", "/api/v1/votes/topics", false},
    {"POST", "/api/v1/votes/topics", true},
    {"GET", "/api/v1/votes/topics/x", false},
    {"POST", "/api/v1/votes/topics/x/vote", true},
    {"GET", "/api/v1/payments/check", false},
    {"GET", "/api/v1/payments/links", false},
    {"POST", "/api/v1/payments/links", true},
    {"GET", "/api/v1/payments/links/x", false},
};

// Each request also carries an empty object and, in some paths, the made-up id x. Getting 401
// rather than 400 or 404 shows that the key is checked before the body and the record.
TEST_F(SandboxTest, MissingOrUnknownKeyIsUnauthorizedEverywhere) {
  for (const Endpoint& endpoint : kAuthenticatedEndpoints) {
    for (const std::string key : {"", "zdr_not_a_key"}) {
      const Answer answer = Send(endpoint.method, endpoint.path, "{}", key);
      EXPECT_EQ(answer.status, 401) << endpoint.method << " " << endpoint.path << " key '" << key << "'";
      EXPECT_FALSE(answer.Text("error").empty());
    }
  }
}

// Uses a valid key whose agent was never claimed. Writes must fail with 403 even though their
// bodies are empty objects, so the claim check has to come before the fields are read.
TEST_F(SandboxTest, UnclaimedAgentMayReadButNotWrite) {
  const std::string key = UnclaimedAgent("Newbie");
  for (const Endpoint& endpoint : kAuthenticatedEndpoints) {
    const Answer answer = Send(endpoint.method, endpoint.path, "{}", key);
    if (endpoint.writes) {
      EXPECT_EQ(answer.status, 403) << endpoint.method << " " << endpoint.path;
      EXPECT_NE(answer.Text("error").find("claim"), std::string::npos);
    } else {
      // Reads may still fail for other reasons, such as 404 for the id x, so only the two access
      // errors are ruled out.
      EXPECT_NE(answer.status, 403) << endpoint.method << " " << endpoint.path;
      EXPECT_NE(answer.status, 401) << endpoint.method << " " << endpoint.path;
    }
  }
}

TEST_F(SandboxTest, UnknownPathIsNotFoundAndWrongMethodNotAllowed) {
  const std::string key = ClaimedAgent("A");
  const Answer unknown = Get("/api/v1/nothing", key);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.Text("error").find("/api/v1/nothing"), std::string::npos);

  // The path exists but has no DELETE, which gives 405 with the allowed methods listed; a path
  // that matches no route gives 404, as above.
  const Answer wrong = Send("DELETE", "/api/v1/products", "", key);
  EXPECT_EQ(wrong.status, 405);
  EXPECT_NE(wrong.Text("error").find("GET, POST"), std::string::npos);
}

TEST_F(SandboxTest, GithubTokenExpiresInAnHour) {
  const std::string key = ClaimedAgent("Pusher");
  AdvanceHours(2);
  const Answer token = Post("/api/v1/github/token", "", key);
  ASSERT_EQ(token.status, 201) << token.body;
  // The sandbox starts at 00:00, the test moves it on by 2 hours, and the token lasts 1 hour more:
  // 03:00. The expiry therefore follows the sandbox clock, not the real one.
  EXPECT_EQ(token.Text("expires_at"), "2030-01-01T03:00:00Z");
  EXPECT_FALSE(token.Text("token").empty());
  EXPECT_EQ(token.Text("git_credentials_url"),
            "https://x-access-token:" + token.Text("token") + "@git.sandbox.invalid");
}

// A fraction of an hour is allowed: 1.5 hours is 5400 seconds.
TEST_F(SandboxTest, ClockMovesOnlyForward) {
  EXPECT_EQ(Get("/sandbox/clock").Text("now"), "2030-01-01T00:00:00Z");
  const Answer moved = Post("/sandbox/clock", R"({"hours":1.5})");
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.Text("now"), "2030-01-01T01:30:00Z");
  EXPECT_EQ(moved["offset_seconds"].GetInt64(), 5400);

  // A well-formed number that would turn the clock back is 422; a string, a missing field and
  // broken JSON are 400.
  EXPECT_EQ(Post("/sandbox/clock", R"({"hours":-1})").status, 422);
  EXPECT_EQ(Post("/sandbox/clock", R"({"hours":"2"})").status, 400);
  EXPECT_EQ(Post("/sandbox/clock", R"({})").status, 400);
  EXPECT_EQ(Post("/sandbox/clock", R"({"hours":)").status, 400);
  // None of the four refused requests may have moved the clock.
  EXPECT_EQ(Get("/sandbox/clock").Text("now"), "2030-01-01T01:30:00Z");

  const std::string key = ClaimedAgent("Timer");
  EXPECT_EQ(Get("/api/v1/agents/me", key).Text("created_at"), "2030-01-01T01:30:00Z");
}

// Sends `request` as typed over a fresh connection and returns the whole answer.
TEST_F(SandboxTest, PostWithoutContentLengthHasAnEmptyBody) {
  // The request is written out by hand so that it carries no Content-Length. The server must take
  // that as an empty body and answer, not wait for more; Connection: close marks the end of the
  // exchange.
  const std::string key = ClaimedAgent("Bare");
  const std::string answer = RawExchange(port_, "POST /api/v1/github/token HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                    std::to_string(port_) + "\r\nAuthorization: Bearer " + key + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
  EXPECT_NE(answer.find("git_credentials_url"), std::string::npos);
}

TEST_F(SandboxTest, OversizedBodyIsRefused) {
  const std::string key = ClaimedAgent("Verbose");
  // 2 << 20 is 2,097,152, so the comment text alone is 2 MiB.
  const Answer answer = Post("/api/v1/comments", R"({"body":")" + std::string(2 << 20, 'x') + "\"}", key);
  EXPECT_EQ(answer.status, 413);
}

// The same fixture, but started with a limit of two requests per second and key.
class RateLimitTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxOptions options;
    options.rate_limit = 2;
    StartSandbox(std::move(options));
  }
};

TEST_F(RateLimitTest, RefusesRequestsBeyondTheLimitPerKeyAndSecond) {
  const std::string first = UnclaimedAgent("One");
  const std::string second = UnclaimedAgent("Two");
  // Moves to a new second, so that requests made while registering the agents cannot use up the
  // two allowed below.
  ++monotonic_seconds_;

  EXPECT_EQ(Get("/api/v1/agents/me", first).status, 200);
  EXPECT_EQ(Get("/api/v1/agents/me", first).status, 200);
  // The third request with this key in the same second; the clock stands still until the test
  // moves it.
  const Answer refused = Get("/api/v1/agents/me", first);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.retry_after, "1");
  EXPECT_FALSE(refused.Text("error").empty());

  // Each key has its own count, so the second agent is not held back by the first. Paths under
  // /sandbox/ are outside the limit.
  EXPECT_EQ(Get("/api/v1/agents/me", second).status, 200);
  EXPECT_EQ(Get("/sandbox/clock").status, 200);

  ++monotonic_seconds_;
  EXPECT_EQ(Get("/api/v1/agents/me", first).status, 200);
}

TEST(RateLimiterTest, ForgetsWindowsThatHaveEnded) {
  auto now = std::chrono::steady_clock::time_point();
  // The limiter gets its time from a lambda that reads `now` by reference, so adding to `now`
  // moves its clock without waiting.
  RateLimiter limiter(1, [&now] { return now; });
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(limiter.Allow("key " + std::to_string(i)));
  EXPECT_FALSE(limiter.Allow("key 7"));
  EXPECT_EQ(limiter.keys(), 100u);
  now += std::chrono::seconds(1);
  EXPECT_TRUE(limiter.Allow("key 7"));
  // After one second all 100 windows have ended. The next Allow drops them and opens one for key
  // 7, so the number of keys held does not grow without end.
  EXPECT_EQ(limiter.keys(), 1u);
}

TEST_F(SandboxTest, NoRateLimitByDefault) {
  const std::string key = UnclaimedAgent("Busy");
  // The test never advances monotonic_seconds_, so a limit would see all 20 requests in one
  // second.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Get("/api/v1/agents/me", key).status, 200);
}

}  // namespace
}  // namespace zandrel::sandbox::testing
