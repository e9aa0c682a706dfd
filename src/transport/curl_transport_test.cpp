#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/http_test_server.h"
#include "transport/transport.h"
#include "testing/status_matchers.h"

namespace zandrel {
namespace {

using testing::LoopbackServer;
using testing::ScriptedReply;

// The platform's transport seeing only `variables` of the environment.
std::unique_ptr<Transport> TransportWith(std::map<std::string, std::string> variables) {
  EnvLookup lookup = [variables](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  return NewDefaultTransport(TransportOptions{lookup, "zandrel/1.0.0"});
}
using testing::ScriptedServer;

TEST(HttpResponseTest, HeaderIsFirstValueWithNameInAnyCase) {
  HttpResponse response;
  response.headers = {{"Content-Type", "text/plain"}, {"retry-after", "5"}, {"Retry-After", "9"}};
  EXPECT_EQ(response.Header("RETRY-AFTER"), "5");
  EXPECT_EQ(response.Header("content-type"), "text/plain");
  EXPECT_EQ(response.Header("Location"), std::nullopt);
}

// How the exchange ends: no answer, an answer whose body could not be read,
// or a complete answer.
struct OutcomeCase {
  const char* name;
  std::vector<ScriptedReply> replies;
  std::chrono::milliseconds timeout;
  bool send_fails;
  int status;
  std::string body;
  bool body_fails;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, TellsSendFailureFromBodyFailure) {
  const OutcomeCase& c = GetParam();
  ScriptedServer server(c.replies);
  HttpRequest request{"GET", server.URL() + "/x", {}, std::nullopt, c.timeout};
  Result<HttpResponse> result = TransportWith({})->Send(request);
  if (c.send_fails) {
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.status().IsSendFailed()) << result.status().message();
    EXPECT_FALSE(result.status().message().empty());
    return;
  }
  ASSERT_OK(result);
  EXPECT_EQ(result->status, c.status);
  EXPECT_EQ(result->body, c.body);
  if (c.body_fails) {
    EXPECT_TRUE(result->body_status.IsReadFailed()) << result->body_status.message();
  } else {
    EXPECT_OK(result->body_status);
  }
}

const std::string kGzipBody(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xca\x4f\xa9"
    "\x04\x00\x81\x21\x6f\xed\x0c\x00\x00\x00",
    32);

INSTANTIATE_TEST_SUITE_P(
    Transport, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"Complete", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}},
                    std::chrono::seconds(10), false, 404, "gone", false},
        OutcomeCase{"GzipDecoded",
                    {{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 32\r\n\r\n" +
                      kGzipBody}},
                    std::chrono::seconds(10), false, 200, "decoded body", false},
        OutcomeCase{"BodyCutShort",
                    {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}},
                    std::chrono::seconds(10), false, 200, "short", true},
        OutcomeCase{"BodyStalls",
                    {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nslow", true}},
                    std::chrono::seconds(1), false, 200, "slow", true},
        OutcomeCase{"ClosedWithoutAnswer", {{""}}, std::chrono::seconds(10), true, 0, "", false},
        OutcomeCase{"HeadersCutShort", {{"HTTP/1.1 200 OK\r\nContent-Le"}},
                    std::chrono::seconds(10), true, 0, "", false},
        OutcomeCase{"NoAnswerInTime", {{"", true}}, std::chrono::milliseconds(300), true,
                    0, "", false},
        OutcomeCase{"NobodyListening", {}, std::chrono::seconds(10), true, 0, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransportTest, AcceptsEncodingsItDecodes) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  HttpRequest request{"GET", server.URL() + "/", {}, std::nullopt};
  ASSERT_TRUE(TransportWith({})->Send(request).ok());
  std::string accepted = server.Requests().at(0).headers.find("Accept-Encoding")->second;
  EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
}

TEST(TransportTest, RejectsHeaderValuesThatWouldSplitTheHead) {
  LoopbackServer server([](const httplib::Request&, httplib::Response&) {});
  HttpRequest request{"GET", server.URL() + "/", {{"Authorization", "Bearer k\r\nX-Evil: 1"}},
                      std::nullopt};
  Result<HttpResponse> result = TransportWith({})->Send(request);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.status().IsSendFailed());
  EXPECT_TRUE(server.Requests().empty());
}

// Redirects lead from 127.0.0.1 either to itself or to "localhost", which
// counts as another host.
TEST(TransportTest, AuthorizationFollowsRedirectsToTheSameHostOnly) {
  LoopbackServer other([](const httplib::Request&, httplib::Response& response) {
    response.set_content("other", "text/plain");
  });
  LoopbackServer first([&other](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/same") {
      response.set_redirect("/final");
    } else if (request.path == "/elsewhere") {
      response.set_redirect(other.URL("localhost") + "/final");
    } else {
      response.set_content("first", "text/plain");
    }
    response.set_header("X-Hop", request.path);
  });
  struct Case {
    std::string path;
    std::string body;
    LoopbackServer* final_server;
    bool authorized;
  };
  for (const Case& c : {Case{"/same", "first", &first, true},
                        Case{"/elsewhere", "other", &other, false}}) {
    SCOPED_TRACE(c.path);
    HttpRequest request{"GET", first.URL() + c.path, {{"Authorization", "Bearer secret"}},
                        std::nullopt};
    Result<HttpResponse> result = TransportWith({})->Send(request);
    ASSERT_OK(result);
    EXPECT_EQ(result->body, c.body);
    // Headers are the final answer's alone.
    EXPECT_EQ(result->Header("X-Hop"), c.final_server == &first ? std::optional<std::string>("/final")
                                                                  : std::nullopt);
    testing::RecordedRequest last = c.final_server->Requests().back();
    EXPECT_EQ(last.target, "/final");
    EXPECT_EQ(last.headers.count("Authorization"), c.authorized ? 1u : 0u);
  }
}

// A loopback server stands in for the proxy: it gets the absolute URL of each
// hop and answers for every host. Upper-case HTTP_PROXY counts, a redirect to
// a subdomain keeps the Authorization header and one to another host drops it.
TEST(TransportTest, HopsGoThroughTheEnvironmentsProxyWithCredentialsBySubdomainRule) {
  LoopbackServer proxy([](const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    if (host == "api.test") {
      response.set_redirect("http://eu.api.test/second");
    } else if (host == "eu.api.test") {
      response.set_redirect("http://other.test/third");
    } else {
      response.set_content("arrived", "text/plain");
    }
  });
  HttpRequest request{"GET", "http://api.test/first", {{"Authorization", "Bearer k"}},
                      std::nullopt};
  Result<HttpResponse> result = TransportWith({{"HTTP_PROXY", proxy.URL()}})->Send(request);
  ASSERT_OK(result);
  EXPECT_EQ(result->body, "arrived");
  std::vector<testing::RecordedRequest> hops = proxy.Requests();
  ASSERT_EQ(hops.size(), 3u);
  const std::vector<std::string> targets = {"http://api.test/first", "http://eu.api.test/second",
                                            "http://other.test/third"};
  const std::vector<size_t> authorized = {1, 1, 0};
  for (size_t i = 0; i < hops.size(); ++i) {
    EXPECT_EQ(hops[i].target, targets[i]);
    EXPECT_EQ(hops[i].headers.count("Authorization"), authorized[i]) << hops[i].target;
  }
}

TEST(TransportTest, TenthRedirectAnswerFailsTheSend) {
  // "/hop/<n>" redirects n more times before answering.
  LoopbackServer server([](const httplib::Request& request, httplib::Response& response) {
    int left = std::stoi(request.path.substr(5));
    if (left > 0) {
      response.set_redirect("/hop/" + std::to_string(left - 1));
    } else {
      response.set_content("arrived", "text/plain");
    }
  });
  for (int redirects : {9, 10}) {
    SCOPED_TRACE(redirects);
    HttpRequest request{"GET", server.URL() + "/hop/" + std::to_string(redirects), {},
                        std::nullopt};
    Result<HttpResponse> result = TransportWith({})->Send(request);
    if (redirects == 9) {
      ASSERT_OK(result);
      EXPECT_EQ(result->body, "arrived");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_TRUE(result.status().IsSendFailed());
    }
  }
}

TEST(TransportTest, SpeaksOnlyHttpAndHttps) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/hostname");
  });
  for (const std::string& url : {std::string("file:///etc/hostname"), server.URL() + "/"}) {
    SCOPED_TRACE(url);
    HttpRequest request{"GET", url, {}, std::nullopt};
    Result<HttpResponse> result = TransportWith({})->Send(request);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.status().IsSendFailed());
  }
}

}  // namespace
}  // namespace zandrel
