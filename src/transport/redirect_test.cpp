#include "transport/redirect.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

struct LocationCase {
  const char* base;
  const char* location;
  const char* expected;
};

class ResolveLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ResolveLocationTest, ResolvesAgainstTheAnsweringUrl) {
  const LocationCase& c = GetParam();
  std::optional<std::string> resolved = ResolveLocation(c.base, c.location);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveLocationTest,
    ::testing::Values(
        LocationCase{"https://a.example/x/y?q=1", "https://b.example/z", "https://b.example/z"},
        LocationCase{"https://a.example/x/y?q=1", "/p?r=2", "https://a.example/p?r=2"},
        LocationCase{"https://a.example/x/y?q=1", "z", "https://a.example/x/z"},
        LocationCase{"https://a.example/x/y/", "../z", "https://a.example/x/z"},
        LocationCase{"https://a.example/x/y", "./", "https://a.example/x/"},
        LocationCase{"https://a.example:8443/x", "//c.example/w", "https://c.example/w"},
        LocationCase{"https://a.example/x?q=1", "?r=2", "https://a.example/x?r=2"},
        LocationCase{"https://a.example/x?q=1", "#frag", "https://a.example/x?q=1"},
        LocationCase{"https://a.example", "next", "https://a.example/next"},
        LocationCase{"http://a.example/a/b/c", "../../../../g", "http://a.example/g"},
        LocationCase{"http://a.example/", "/a/./b/../c#f", "http://a.example/a/c"}));

TEST(ResolveLocation, NeedsAnAbsoluteBase) {
  EXPECT_FALSE(ResolveLocation("/relative", "x").has_value());
}

TEST(RedirectMethod, ChangesToGetOnlyForTheOlderStatuses) {
  EXPECT_EQ(RedirectMethod(301, "POST"), "GET");
  EXPECT_EQ(RedirectMethod(302, "PATCH"), "GET");
  EXPECT_EQ(RedirectMethod(303, "HEAD"), "HEAD");
  EXPECT_EQ(RedirectMethod(307, "POST"), "POST");
  EXPECT_EQ(RedirectMethod(308, "PATCH"), "PATCH");
  EXPECT_FALSE(RedirectKeepsBody(303));
  EXPECT_TRUE(RedirectKeepsBody(308));
  EXPECT_FALSE(IsFollowedRedirect(300));
  EXPECT_FALSE(IsFollowedRedirect(304));
  EXPECT_TRUE(IsFollowedRedirect(307));
}

TEST(UrlHost, DropsUserPortAndBracketsAndLowersCase) {
  EXPECT_EQ(UrlHost("https://user:pw@API.Example.com:8443/x"), "api.example.com");
  EXPECT_EQ(UrlHost("http://[::1]:8080/"), "::1");
  EXPECT_EQ(UrlHost("http://host?x=1"), "host");
  EXPECT_EQ(UrlHost("not a url"), "");
}

TEST(KeepsCredentials, OnlyForTheSameHostAndItsSubdomains) {
  EXPECT_TRUE(KeepsCredentials("example.com", "example.com"));
  EXPECT_TRUE(KeepsCredentials("example.com", "api.example.com"));
  EXPECT_FALSE(KeepsCredentials("example.com", "badexample.com"));
  EXPECT_FALSE(KeepsCredentials("api.example.com", "example.com"));
  EXPECT_FALSE(KeepsCredentials("127.0.0.1", "localhost"));
  EXPECT_FALSE(KeepsCredentials("1", "::1"));
}

// A POST answered by 303 elsewhere goes on as a GET with nothing of its body
// or credentials; a 307 within the same site keeps all of it.
TEST(PrepareRedirectHop, DropsBodyAndCredentialsAsTheAnswerAndHostRequire) {
  const HttpRequest original{"POST", "https://api.example/x",
                             {{"Authorization", "Bearer k"}, {"content-type", "application/json"}},
                             "{}"};
  HttpRequest moved = original;
  PrepareRedirectHop(303, "https://other.example/y", "api.example", moved);
  EXPECT_EQ(moved.method, "GET");
  EXPECT_EQ(moved.url, "https://other.example/y");
  EXPECT_EQ(moved.body, std::nullopt);
  EXPECT_TRUE(moved.headers.empty());

  HttpRequest kept = original;
  PrepareRedirectHop(307, "https://eu.api.example/y", "api.example", kept);
  EXPECT_EQ(kept.method, "POST");
  EXPECT_EQ(kept.body, "{}");
  EXPECT_EQ(kept.headers, original.headers);
}

}  // namespace
}  // namespace zandrel
