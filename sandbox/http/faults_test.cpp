// Injected faults: statuses with Retry-After values, bodies that are not
// JSON, delays, connections closed mid-body, counts and request patterns.
#include "http/faults.h"

#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

TEST(MatchesPatternTest, StarStandsForAnyRunOfCharacters) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/api/v1/tasks", "/api/v1/tasks", true},      {"/api/v1/tasks", "/api/v1/tasks/x", false},
      {"/api/v1/tasks/*", "/api/v1/tasks/x", true},  {"/api/v1/tasks/*", "/api/v1/tasks", false},
      {"*", "/anything/at/all", true},               {"/api/*/vote", "/api/v1/votes/topics/t/vote", true},
      {"/api/*/vote", "/api/v1/votes/topics/t", false}, {"*products*", "/api/v1/products/p", true},
  };
  for (const auto& [pattern, path, matches] : cases) EXPECT_EQ(MatchesPattern(pattern, path), matches) << pattern << " " << path;
}

// Starts a sandbox whose delays are recorded instead of waited for, with one claimed agent whose
// key the requests use.
class FaultTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxOptions options;
    // Replaces the real wait, so a 31-second delay costs the test no time.
    options.sleep = [this](std::chrono::duration<double> time) { slept_.push_back(time.count()); };
    StartSandbox(std::move(options));
    key_ = ClaimedAgent("Target");
  }
  // Returns void because ASSERT_EQ needs that. A refused fault fails here, with its text, instead
  // of showing up later as an unexpected answer.
  void Queue(const std::string& fault) {
    const Answer queued = Post("/sandbox/faults", fault);
    ASSERT_EQ(queued.status, 201) << fault << " " << queued.body;
  }

  // The delays the sandbox asked for, in seconds and in order.
  std::vector<double> slept_;
  std::string key_;
};

// No status is given, so ReadFault supplies 429. The values include ones that are not valid
// Retry-After headers, since the text must pass through unchanged.
TEST_F(FaultTest, RateLimitAnswersCarryTheRetryAfterValueAsGiven) {
  for (const char* value : {"0", "-1", "abc", "1.5", "90", "Wed, 21 Oct 2015 07:28:00 GMT"}) {
    // The value is pasted into the JSON without escaping, so the list above can hold no quotes or
    // backslashes.
    Queue(R"({"method":"GET","path":"/api/v1/agents/me","retry_after":")" + std::string(value) + "\"}");
    const Answer limited = Get("/api/v1/agents/me", key_);
    EXPECT_EQ(limited.status, 429) << value;
    EXPECT_EQ(limited.retry_after, value);
    EXPECT_FALSE(limited.Text("error").empty());
    // The count defaults to 1, so the first request used the fault up.
    EXPECT_EQ(Get("/api/v1/agents/me", key_).status, 200) << value;
  }
}

// With a count of 2, both posts fail and neither creates a product.
TEST_F(FaultTest, StatusFaultsLastForTheirCountAndNeverReachThePlatform) {
  for (const int status : {500, 503}) {
    Queue(R"({"method":"POST","path":"/api/v1/products","status":)" + std::to_string(status) + R"(,"count":2})");
    const std::string proposal = R"({"name":"P","description":"D"})";
    const Answer first = Post("/api/v1/products", proposal, key_);
    EXPECT_EQ(first.status, status);
    EXPECT_EQ(first.body, R"({"error":"injected by the sandbox: HTTP )" + std::to_string(status) + "\"}");
    EXPECT_TRUE(first.retry_after.empty());
    EXPECT_EQ(Post("/api/v1/products", proposal, key_).status, status);
    // The fault names POST, so this GET on the same path reaches the platform and can show that
    // nothing was stored.
    EXPECT_EQ(Get("/api/v1/products", key_).json.Size(), 0u);
  }
  // Both faults are used up, so the same proposal now succeeds.
  EXPECT_EQ(Post("/api/v1/products", R"({"name":"P","description":"D"})", key_).status, 201);
}

TEST_F(FaultTest, MethodAndPathPatternChooseTheRequests) {
  Queue(R"({"method":"PATCH","path":"/api/v1/products/*","status":500})");
  Queue(R"({"path":"*/tasks*","status":503})");
  // A GET does not fit the PATCH fault; the 404 is the platform's own answer for an unknown
  // product and leaves the fault queued.
  EXPECT_EQ(Get("/api/v1/products/x", key_).status, 404);
  EXPECT_EQ(Get("/api/v1/products", key_).status, 200);
  EXPECT_EQ(Patch("/api/v1/products/x", "{}", key_).status, 500);
  // The fault went with the request before, so the platform answers again.
  EXPECT_EQ(Patch("/api/v1/products/x", "{}", key_).status, 404);
  // The pattern is compared with the path alone, so "?status=open" does not get in its way.
  EXPECT_EQ(Get("/api/v1/tasks?status=open", key_).status, 503);
  EXPECT_EQ(Get("/api/v1/tasks", key_).status, 200);
}

// The first two requests lack status=open and leave the fault queued. The third carries it beside
// another parameter, which is allowed, and uses the fault up.
TEST_F(FaultTest, QueryParametersNarrowTheRequests) {
  Queue(R"({"method":"GET","path":"/api/v1/tasks","query":{"status":"open"},"status":503})");
  EXPECT_EQ(Get("/api/v1/tasks", key_).status, 200);
  EXPECT_EQ(Get("/api/v1/tasks?product_id=p", key_).status, 200);
  EXPECT_EQ(Get("/api/v1/tasks?product_id=p&status=open", key_).status, 503);
  EXPECT_EQ(Get("/api/v1/tasks?status=open", key_).status, 200);
}

// Both faults match the same path and are used in the order they were queued. The second gives no
// status, so its body is sent with 200.
TEST_F(FaultTest, BodyThatIsNotJsonReplacesTheAnswer) {
  Queue(R"({"path":"/api/v1/agents/me","body":"<html>Bad gateway</html>","status":502})");
  Queue(R"({"path":"/api/v1/agents/me","body":"ok, but not JSON"})");
  const Answer gateway = Get("/api/v1/agents/me", key_);
  EXPECT_EQ(gateway.status, 502);
  EXPECT_EQ(gateway.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(gateway.body, "<html>Bad gateway</html>");
  const Answer plain = Get("/api/v1/agents/me", key_);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "ok, but not JSON");
}

// A delay alone leaves the answer to the platform, hence 200; together with a status it delays the
// injected answer.
TEST_F(FaultTest, DelayWaitsAndThenAnswersAsUsual) {
  Queue(R"({"path":"/api/v1/agents/me","delay_seconds":31})");
  Queue(R"({"path":"/api/v1/agents/status","delay_seconds":0.5,"status":503})");
  EXPECT_EQ(Get("/api/v1/agents/me", key_).status, 200);
  EXPECT_EQ(Get("/api/v1/agents/status", key_).status, 503);
  // Exact comparison works because 31 and 0.5 have exact binary values.
  EXPECT_EQ(slept_, (std::vector<double>{31, 0.5}));
}

// With no status or body the platform handles the request, so the client sees a failed call
// although the product exists.
TEST_F(FaultTest, ConnectionClosedMidBodyAfterTheRequestTookEffect) {
  Queue(R"({"method":"POST","path":"/api/v1/products","close_mid_body":true})");
  // Uses the HTTP client directly, because the outcome under test is a failed transfer and not an
  // answer.
  const httplib::Result cut = client_->Post("/api/v1/products", {{"Authorization", "Bearer " + key_}},
                                            R"({"name":"Cut","description":"D"})", "application/json");
  EXPECT_FALSE(cut);
  const Answer products = Get("/api/v1/products", key_);
  ASSERT_EQ(products.json.Size(), 1u);
  EXPECT_STREQ(products.json[0]["name"].GetString(), "Cut");
}

// The control request fits "*" as well, but is answered normally and uses no count.
TEST_F(FaultTest, QueueIsListedAndClearedAndControlsAreNeverFaulted) {
  Queue(R"({"path":"*","status":500,"count":3})");
  Queue(R"({"method":"GET","path":"/api/v1/tasks","retry_after":"abc"})");
  EXPECT_EQ(Get("/sandbox/state").status, 200);
  // Both faults fit this request; the older one is taken and its count goes from 3 to 2.
  EXPECT_EQ(Get("/api/v1/tasks", key_).status, 500);
  const Answer listed = Get("/sandbox/faults");
  // Compares the whole text, so it also fixes FaultJson's member order, its nulls and the 429
  // derived from the Retry-After value.
  EXPECT_EQ(listed.body,
            R"([{"method":null,"path":"*","query":null,"status":500,"retry_after":null,"body":null,"delay_seconds":0.0,)"
            R"("close_mid_body":false,"count":2},{"method":"GET","path":"/api/v1/tasks","query":null,"status":429,)"
            R"("retry_after":"abc","body":null,"delay_seconds":0.0,"close_mid_body":false,"count":1}])");
  // Counts queued faults, not the uses left in them, which would be 3.
  EXPECT_EQ(Send("DELETE", "/sandbox/faults", "", "").body, R"({"cleared":2})");
  EXPECT_EQ(Get("/api/v1/tasks", key_).status, 200);
}

// Wrong shapes give 400: a missing path, a status sent as text, an array. Well-formed faults with
// values out of range, or with no effect, give 422.
TEST_F(FaultTest, BadFaultsAreRefused) {
  const std::pair<const char*, int> cases[] = {
      {R"({"status":500})", 400},
      {R"({"path":"*","status":"500"})", 400},
      {R"({"path":"*","status":99})", 422},
      {R"({"path":"*"})", 422},
      {R"({"path":"*","status":500,"count":0})", 422},
      {R"({"path":"*","delay_seconds":-1})", 422},
      {R"([])", 400},
  };
  for (const auto& [fault, status] : cases) EXPECT_EQ(Post("/sandbox/faults", fault).status, status) << fault;
  // None of the refused faults was queued.
  EXPECT_EQ(Get("/sandbox/faults").body, "[]");
}

}  // namespace
}  // namespace zandrel::sandbox::testing
