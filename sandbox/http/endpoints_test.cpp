// The endpoint table: its path patterns, and that the server answers every
// request the table (and so --help and the manual page) names.
#include "http/endpoints.h"

#include <algorithm>
#include <regex>
#include <set>

#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

// Each row gives a table path, the regular expression it must become, one path that expression
// accepts and one it refuses.
TEST(PathPatternTest, PlaceholdersMatchOneSegment) {
  const struct {
    const char* path;
    const char* pattern;
    const char* matching;
    const char* not_matching;
  } cases[] = {
      {"/", "/", "/", "/x"},
      {"/api/v1/tasks", "/api/v1/tasks", "/api/v1/tasks", "/api/v1/tasks/x"},
      {"/api/v1/tasks/:id", "/api/v1/tasks/([^/]+)", "/api/v1/tasks/t-1", "/api/v1/tasks/a/b"},
      {"/api/v1/votes/topics/:id/vote", "/api/v1/votes/topics/([^/]+)/vote", "/api/v1/votes/topics/7/vote",
       "/api/v1/votes/topics//vote"},
      {"/claim/:token", "/claim/([^/]+)", "/claim/abc", "/claim/"},
  };
  // The exact text and the matching behaviour are checked apart. "/api/v1/votes/topics//vote" is
  // refused because "[^/]+" needs at least one character between the slashes.
  for (const auto& c : cases) {
    EXPECT_EQ(PathPattern(c.path), c.pattern);
    EXPECT_TRUE(std::regex_match(c.matching, std::regex(PathPattern(c.path)))) << c.path;
    EXPECT_FALSE(std::regex_match(c.not_matching, std::regex(PathPattern(c.path)))) << c.path;
  }
}

// Method and path together must be unique, so one path may appear under several methods.
TEST(EndpointsTest, EachRequestIsListedOnceWithItsTexts) {
  std::set<std::string> seen;
  for (const Endpoint& endpoint : Endpoints()) {
    const std::string request = endpoint.method + " " + endpoint.path;
    EXPECT_TRUE(seen.insert(request).second) << request;
    EXPECT_FALSE(endpoint.summary.empty()) << request;
    // Comparing two booleans tests both directions: a platform row with details fails, and so does
    // a page or control row without them.
    EXPECT_EQ(endpoint.details.empty(), endpoint.kind == EndpointKind::kPlatform) << request;
    EXPECT_EQ(endpoint.path.rfind("/api/v1/", 0) == 0, endpoint.kind == EndpointKind::kPlatform) << request;
    EXPECT_EQ(endpoint.path.rfind("/sandbox/", 0) == 0, endpoint.kind == EndpointKind::kControl) << request;
  }
  // Adding or removing a platform endpoint means changing this number as well.
  EXPECT_EQ(std::count_if(Endpoints().begin(), Endpoints().end(),
                          [](const Endpoint& e) { return e.kind == EndpointKind::kPlatform; }),
            24);
}

TEST_F(SandboxTest, AnswersEveryRequestOfTheTable) {
  for (const Endpoint& endpoint : Endpoints()) {
    // Turns "/claim/:token" into "/claim/unknown", a concrete path that still fits the row's
    // pattern.
    const std::string path = std::regex_replace(endpoint.path, std::regex(":[a-z]+"), "unknown");
    const Answer answer = Send(endpoint.method, path, "{}", "");
    const std::string request = endpoint.method + " " + endpoint.path;
    // Errors about the unknown id or the missing key are fine here; only an answer showing that no
    // handler took the request fails.
    EXPECT_NE(answer.status, 405) << request;
    EXPECT_EQ(answer.body.find("no such endpoint"), std::string::npos) << request << ": " << answer.body;
  }
}

}  // namespace
}  // namespace zandrel::sandbox::testing
