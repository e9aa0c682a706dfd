/*
 * Tests the redirect rules one function at a time and then together through FollowRedirect. The
 * small helpers are checked by tables of URLs or statuses, and the FollowRedirect tests build an
 * answer with RedirectAnswer, hand in a request, and look at what that request has become. Since
 * FollowRedirect changes the request in place, each case starts from a new one, except in the test
 * that deliberately sends one request through two hops. No network is involved: answers are plain
 * HttpResponse values.
 */
#include "transport/redirect.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zandrel {
namespace {

// The base is the URL that answered, and the expected value is compared character for character,
// so the rows also fix details such as trailing slashes.
struct LocationCase {
  const char* base;
  const char* location;
  const char* expected;
};

class ResolveLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ResolveLocationTest, ResolvesAgainstTheAnsweringUrl) {
  const LocationCase& c = GetParam();
  std::optional<std::string> resolved = ResolveLocation(c.base, c.location);
  // Stops the test here on nullopt, because the next line dereferences the result.
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, c.expected);
}

// Most rows exercise one form of Location. From "/x/y/" the value "../z" is first joined to
// "/x/y/../z" and then reduced to "/x/z", while "z" against "/x/y" replaces the last segment. "./"
// must keep its slash. The base port 8443 must not carry over to "//c.example/w", because that
// form brings its own authority. Four ".." from "/a/b/c" are more than there are folders, and the
// surplus is dropped at the root.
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

// A base without scheme and host offers no origin to build on, so even a simple relative Location
// has no result.
TEST(ResolveLocation, NeedsAnAbsoluteBase) {
  EXPECT_FALSE(ResolveLocation("/relative", "x").has_value());
}

// The HEAD row matters most here: 303 turns other methods into GET, but HEAD must stay HEAD, or
// the next hop would ask for a body nobody wanted. 300 and 304 are in the 3xx range and still not
// followed, so a plain range check would fail this test.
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

// Credentials stay only while scheme, host and port all stay: not for a
// subdomain, another port of the same host, or a change of scheme.
TEST(KeepsCredentials, OnlyWhileSchemeHostAndPortStay) {
  struct Case {
    const char* next;
    bool keeps;
  };
  // The URL names no port, so the endpoint has the default 443. That is why the row with an
  // explicit ":443" and upper-case letters still keeps the credentials, while http on port 443
  // loses them by scheme alone.
  const UrlEndpoint original = EndpointOf("https://api.example/x");
  for (const Case& c : {Case{"https://api.example/y", true},
                        Case{"HTTPS://API.example:443/y", true},
                        Case{"https://api.example:8443/y", false},
                        Case{"http://api.example:443/y", false},
                        Case{"https://eu.api.example/y", false},
                        Case{"https://badapi.example/y", false},
                        Case{"https://example/y", false}}) {
    EXPECT_EQ(KeepsCredentials(original, EndpointOf(c.next)), c.keeps) << c.next;
  }
  EXPECT_TRUE(KeepsCredentials(EndpointOf("http://127.0.0.1:8080/"), EndpointOf("http://127.0.0.1:8080/z")));
  EXPECT_FALSE(KeepsCredentials(EndpointOf("http://127.0.0.1:8080/"), EndpointOf("http://127.0.0.1:8081/")));
  EXPECT_FALSE(KeepsCredentials(EndpointOf("http://127.0.0.1/"), EndpointOf("http://localhost/")));
  // Both endpoints are empty and equal, yet the answer must be false: an unknown origin gives no
  // right to credentials.
  EXPECT_FALSE(KeepsCredentials(EndpointOf("not a url"), EndpointOf("not a url")));
}

// Written as EndpointOf would return it, in lower case and with the default port filled in, since
// endpoints are compared field by field.
const UrlEndpoint kApiOrigin{"https", "api.example", 443};

// The lower-case header name makes these tests depend on a lookup that ignores case. nullopt
// leaves the header out, while an empty string adds it with an empty value; the two are separate
// cases below.
HttpResponse RedirectAnswer(int status, std::optional<std::string> location) {
  HttpResponse answer;
  answer.status = status;
  if (location) answer.headers.emplace_back("location", *location);
  return answer;
}

// A POST answered by 303 elsewhere goes on as a GET with nothing of its body
// or credentials; a 307 to the same origin keeps all of it.
TEST(FollowRedirect, DropsBodyAndCredentialsAsTheAnswerAndHostRequire) {
  // "content-type" is in lower case on purpose of the check: removal by the name "Content-Type"
  // has to find it as well.
  const HttpRequest original{"POST", "https://api.example/x",
                             {{"Authorization", "Bearer k"}, {"content-type", "application/json"}},
                             "{}"};
  HttpRequest moved = original;
  Result<bool> followed =
      FollowRedirect(RedirectAnswer(303, "https://other.example/y"), 1, kApiOrigin, moved);
  ASSERT_TRUE(followed.ok() && *followed);
  EXPECT_EQ(moved.method, "GET");
  EXPECT_EQ(moved.url, "https://other.example/y");
  EXPECT_EQ(moved.body, std::nullopt);
  // Two rules empty the list together: the 303 takes the content type along with the body, and the
  // other host takes Authorization.
  EXPECT_TRUE(moved.headers.empty());

  // A fresh copy is needed because the first call has already changed its request.
  HttpRequest kept = original;
  followed = FollowRedirect(RedirectAnswer(307, "https://api.example/y"), 1, kApiOrigin, kept);
  ASSERT_TRUE(followed.ok() && *followed);
  EXPECT_EQ(kept.method, "POST");
  EXPECT_EQ(kept.body, "{}");
  EXPECT_EQ(kept.headers, original.headers);
}

// A key sent over https never goes on in clear text, not even to the same
// host; nor does it follow a change of scheme or port in any direction.
TEST(FollowRedirect, AuthorizationStaysWithTheOriginalSchemeHostAndPort) {
  struct Case {
    std::string from;
    std::string to;
    bool keeps;
  };
  // Rows cover a downgrade, an upgrade, another port and the same origin, with absolute and
  // relative targets. In the last, "//api.example:8081/y" takes over the scheme http but brings
  // its own port, so 8080 against 8081 drops the credentials.
  for (const Case& c : {Case{"https://api.example/x", "http://api.example/y", false},
                        Case{"https://api.example/x", "HTTP://eu.api.example/y", false},
                        Case{"https://api.example/x", "https://api.example/y", true},
                        Case{"https://api.example/x", "/y", true},
                        Case{"https://api.example/x", "https://api.example:444/y", false},
                        Case{"http://api.example/x", "https://api.example/y", false},
                        Case{"http://api.example/x", "http://api.example/y", true},
                        Case{"http://api.example:8080/x", "//api.example:8081/y", false}}) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    HttpRequest hop{"GET", c.from, {{"Authorization", "Bearer k"}, {"Cookie", "c=1"}}, std::nullopt};
    // The hop is the first of its chain, so its own URL serves as the original endpoint.
    Result<bool> followed = FollowRedirect(RedirectAnswer(302, c.to), 1, EndpointOf(c.from), hop);
    ASSERT_TRUE(followed.ok() && *followed);
    // Authorization and Cookie must go or stay together: either both headers are left or neither.
    EXPECT_EQ(hop.headers.size(), c.keeps ? 2u : 0u);
  }
}

// The download server's requests never step down from https; a step up or
// within a scheme is followed. Other requests follow as before.
TEST(FollowRedirect, HttpsOnlyRequestsRefuseToLeaveHttps) {
  struct Case {
    std::string from;
    std::string to;
    bool https_only;
    bool follows;
  };
  // The first and last rows have the same URLs and differ only in the flag, which shows that the
  // refusal comes from it. The ftp row shows that any scheme other than https is refused, not just
  // http.
  for (const Case& c : {Case{"https://dl.example/x", "http://dl.example/x", true, false},
                        Case{"https://dl.example/x", "HTTP://mirror.example/x", true, false},
                        Case{"https://dl.example/x", "ftp://dl.example/x", true, false},
                        Case{"https://dl.example/x", "https://mirror.example/x", true, true},
                        Case{"http://dl.example/x", "https://dl.example/x", true, true},
                        Case{"http://dl.example/x", "http://mirror.example/x", true, true},
                        Case{"https://dl.example/x", "http://dl.example/x", false, true}}) {
    SCOPED_TRACE(c.from + " -> " + c.to + (c.https_only ? " (https only)" : ""));
    HttpRequest hop{"GET", c.from, {}, std::nullopt};
    hop.https_only_redirects = c.https_only;
    Result<bool> followed = FollowRedirect(RedirectAnswer(302, c.to), 1, EndpointOf(c.from), hop);
    if (c.follows) {
      ASSERT_TRUE(followed.ok() && *followed);
      // The targets that are followed are absolute and have no dot segments or fragment, so they
      // come through resolution unchanged.
      EXPECT_EQ(hop.url, c.to);
    } else {
      ASSERT_FALSE(followed.ok());
      EXPECT_TRUE(followed.status().IsSendFailed());
      EXPECT_EQ(followed.status().message(), "refused a redirect from https to another scheme");
      // A refused redirect must leave the request at the URL it had.
      EXPECT_EQ(hop.url, c.from);
    }
  }
}

// Once dropped, credentials stay dropped: a later hop back to the original
// origin has none to pass on.
TEST(FollowRedirect, CredentialsDroppedOnTheWayDoNotComeBack) {
  HttpRequest hop{"GET", "http://127.0.0.1:8080/x", {{"Authorization", "Bearer k"}}, std::nullopt};
  // Taken before the first call, because that call overwrites hop.url.
  const UrlEndpoint original = EndpointOf(hop.url);
  ASSERT_OK(FollowRedirect(RedirectAnswer(302, "http://127.0.0.1:9090/y"), 1, original, hop));
  EXPECT_TRUE(hop.headers.empty());
  // This target matches the original endpoint again, so the credentials rule would allow the
  // header; it is absent because the move to port 9090 already removed it from the request.
  ASSERT_OK(FollowRedirect(RedirectAnswer(302, "http://127.0.0.1:8080/z"), 2, original, hop));
  EXPECT_TRUE(hop.headers.empty());
}

// Answers that end the chain leave the request as it was.
TEST(FollowRedirect, StopsAtFinalAnswersAndAtTheTenthRedirect) {
  const HttpRequest original{"GET", "https://api.example/x", {}, std::nullopt};
  struct Case {
    HttpResponse answer;
    int hop_number;
    std::optional<std::string> error;  // none: the answer is final
  };
  // The first four answers are final for different reasons: a status outside 3xx, no Location, an
  // empty Location, and a 3xx status that is not followed. The fifth is a proper redirect that
  // fails only because its hop number has reached kMaxRedirects.
  const std::vector<Case> cases = {
      {RedirectAnswer(200, "/y"), 1, std::nullopt},
      {RedirectAnswer(302, std::nullopt), 1, std::nullopt},
      {RedirectAnswer(302, ""), 1, std::nullopt},
      {RedirectAnswer(304, "/y"), 1, std::nullopt},
      {RedirectAnswer(302, "/y"), 10, "stopped after 10 redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer.status) + " at hop " + std::to_string(c.hop_number));
    HttpRequest hop = original;
    Result<bool> followed = FollowRedirect(c.answer, c.hop_number, kApiOrigin, hop);
    if (c.error) {
      ASSERT_FALSE(followed.ok());
      EXPECT_EQ(followed.status().message(), *c.error);
    } else {
      ASSERT_OK(followed);
      // Success alone is not enough here, since a followed redirect is a success too; the value
      // false is what marks the answer as final.
      EXPECT_FALSE(*followed);
    }
    // Checked for both outcomes, as neither a final answer nor an error may move the request on.
    EXPECT_EQ(hop.url, original.url);
  }
}

TEST(EndpointOf, GivesSchemeHostAndPortWithTheDefaultPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
  };
  for (const Case& c : {Case{"HTTPS://API.example/x", "https", "api.example", 443},
                        Case{"http://u:p@h.example:8080/x", "http", "h.example", 8080},
                        Case{"http://[::1]:9/x", "http", "::1", 9},
                        Case{"http://[::1]/x", "http", "::1", 80},
                        Case{"https://user:pw@API.Example.com:8443/x", "https", "api.example.com", 8443},
                        Case{"http://host?x=1", "http", "host", 80},
                        Case{"not a url", "", "", 0}}) {
    const UrlEndpoint endpoint = EndpointOf(c.url);
    EXPECT_EQ(endpoint.scheme, c.scheme) << c.url;
    EXPECT_EQ(endpoint.host, c.host) << c.url;
    EXPECT_EQ(endpoint.port, c.port) << c.url;
  }
}

}  // namespace
}  // namespace zandrel
