/*
 * Checks ProxyForRequest through a table of cases and one separate test. Each case puts a map of
 * variables into its own fake environment, and Choice flattens the outcome, whether error, direct
 * connection or proxy, into one string, so a single comparison serves every row. That string
 * leaves out user name and password, which is why the last test reads the endpoint's fields
 * directly.
 */
#include "transport/proxy_env.h"
#include "testing/fake_env.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

#include <map>

namespace zandrel {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

testing::FakeEnv EnvWith(const Variables& variables) {
  testing::FakeEnv env;
  env.env = variables;
  return env;
}

// "host:port" of the proxy chosen, or "direct".
std::string Choice(const Variables& env, const char* scheme, const char* host, int port) {
  // The temporary environment lives until the end of this statement, long enough for the call; the
  // endpoint read below holds its own strings.
  Result<std::optional<ProxyEndpoint>> proxy = ProxyForRequest(EnvWith(env), scheme, host, port);
  if (!proxy.ok()) return "error: " + proxy.status().message();
  // The error check must come before value(), and this check before the endpoint is dereferenced.
  if (!proxy.value()) return "direct";
  return proxy.value()->scheme + "://" + proxy.value()->host + ":" +
         std::to_string(proxy.value()->port);
}

struct ProxyCase {
  const char* name;
  Variables env;
  const char* scheme;
  const char* host;
  int port;
  const char* expected;
};

class ProxyForRequestTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyForRequestTest, ChoosesAsTheVariablesSay) {
  const ProxyCase& c = GetParam();
  // The suite is instantiated without a name generator, so its tests are merely numbered and the
  // streamed name tells which row failed.
  EXPECT_EQ(Choice(c.env, c.scheme, c.host, c.port), c.expected) << c.name;
}

const Variables kBoth = {{"HTTP_PROXY", "http://plain:3128"}, {"HTTPS_PROXY", "secure:8080"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyForRequestTest,
    ::testing::Values(
        ProxyCase{"nothing set", {}, "https", "api.example", 443, "direct"},
        ProxyCase{"https uses HTTPS_PROXY", kBoth, "https", "api.example", 443, "http://secure:8080"},
        ProxyCase{"http uses HTTP_PROXY", kBoth, "http", "api.example", 80, "http://plain:3128"},
        ProxyCase{"https ignores HTTP_PROXY", {{"HTTP_PROXY", "p:1"}}, "https", "a.example", 443, "direct"},
        ProxyCase{"lower-case name", {{"https_proxy", "p:1"}}, "https", "a.example", 443, "http://p:1"},
        ProxyCase{"upper-case wins", {{"HTTPS_PROXY", "up:1"}, {"https_proxy", "low:2"}}, "https",
                  "a.example", 443, "http://up:1"},
        ProxyCase{"empty value is unset", {{"HTTPS_PROXY", ""}, {"https_proxy", "low:2"}}, "https",
                  "a.example", 443, "http://low:2"},
        ProxyCase{"default port", {{"HTTPS_PROXY", "http://p"}}, "https", "a.example", 443, "http://p:80"},
        ProxyCase{"localhost is direct", kBoth, "http", "localhost", 80, "direct"},
        ProxyCase{"loopback is direct", kBoth, "http", "127.3.0.1", 80, "direct"},
        ProxyCase{"IPv6 loopback is direct", kBoth, "http", "::1", 80, "direct"},
        ProxyCase{"NO_PROXY star", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "x.example, *"}}, "https",
                  "a.example", 443, "direct"},
        ProxyCase{"NO_PROXY domain covers host", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "a.example"}},
                  "https", "a.example", 443, "direct"},
        ProxyCase{"NO_PROXY domain covers subdomain", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "example"}},
                  "https", "api.a.example", 443, "direct"},
        ProxyCase{"NO_PROXY domain is no suffix match", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "example"}},
                  "https", "badexample", 443, "http://p:1"},
        ProxyCase{"NO_PROXY leading dot excludes the domain itself",
                  {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", ".a.example"}}, "https", "a.example", 443,
                  "http://p:1"},
        ProxyCase{"NO_PROXY leading star dot", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*.a.example"}},
                  "https", "x.a.example", 443, "direct"},
        ProxyCase{"NO_PROXY port must match", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "a.example:8443"}},
                  "https", "a.example", 443, "http://p:1"},
        ProxyCase{"NO_PROXY case-insensitive", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "A.Example"}},
                  "https", "a.EXAMPLE", 443, "direct"},
        ProxyCase{"NO_PROXY CIDR", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "https",
                  "10.20.30.40", 443, "direct"},
        ProxyCase{"NO_PROXY CIDR miss", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "https",
                  "11.0.0.1", 443, "http://p:1"},
        ProxyCase{"NO_PROXY IPv6 CIDR", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "fd00::/8"}}, "https",
                  "fd12::5", 443, "direct"},
        ProxyCase{"NO_PROXY IP with port", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "[fd00::1]:443"}},
                  "https", "fd00:0::1", 443, "direct"},
        ProxyCase{"socks proxy is reported", {{"HTTPS_PROXY", "socks5://s"}}, "https", "a.example",
                  443, "socks5://s:1080"},
        ProxyCase{"CGI ignores upper-case HTTP_PROXY",
                  {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil:1"}}, "http", "a.example", 80,
                  "direct"},
        ProxyCase{"CGI keeps lower-case http_proxy",
                  {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil:1"}, {"http_proxy", "ok:2"}},
                  "http", "a.example", 80, "http://ok:2"},
        ProxyCase{"bad port", {{"HTTPS_PROXY", "p:99999"}}, "https", "a.example", 443,
                  "error: invalid proxy address \"p:99999\""}));

// In the user information %65 stands for e and %40 for @, giving user and p@ss. Encoding the @
// keeps it apart from the one that ends the user information. The host must come back without the
// brackets that separate its colons from the port's.
TEST(ProxyForRequest, DecodesUserInformation) {
  const Variables env = {{"HTTPS_PROXY", "http://us%65r:p%40ss@[fd00::2]:3128/"}};
  Result<std::optional<ProxyEndpoint>> proxy = ProxyForRequest(EnvWith(env), "https", "a.example", 443);
  ASSERT_OK(proxy);
  ASSERT_TRUE(proxy.value().has_value());
  EXPECT_EQ(proxy.value()->user, "user");
  EXPECT_EQ(proxy.value()->password, "p@ss");
  EXPECT_EQ(proxy.value()->host, "fd00::2");
  EXPECT_EQ(proxy.value()->port, 3128);
}

}  // namespace
}  // namespace zandrel
