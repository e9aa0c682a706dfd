// The Linux transport's own tests: what needs a full HTTP server (proxies,
// negotiated encodings) or real TLS. The behaviour both platforms share is
// in transport_behaviour_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_env.h"
#include "testing/http_test_server.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"
#include "transport/transport.h"

namespace zandrel {
namespace {

using testing::LoopbackServer;

// Sends through the platform's transport in a fixed environment; the
// process's own stays untouched.
Result<HttpResponse> SendWith(const std::map<std::string, std::string>& variables,
                              const HttpRequest& request) {
  testing::FakeEnv env;
  env.env.insert(variables.begin(), variables.end());
  return NewDefaultTransport({env, "zandrel/test"})->Send(request);
}

TEST(TransportTest, AcceptsEncodingsItDecodesAndSendsItsUserAgent) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  HttpRequest request{"GET", server.URL() + "/", {}, std::nullopt};
  ASSERT_OK(SendWith({}, request));
  const testing::RecordedRequest sent = server.Requests().at(0);
  std::string accepted = sent.headers.find("Accept-Encoding")->second;
  EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
  EXPECT_EQ(sent.headers.find("User-Agent")->second, "zandrel/test");
}

// A loopback server stands in for the proxy: it gets the absolute URL of each
// hop and answers for every host. Upper-case HTTP_PROXY counts, a redirect
// within the origin keeps the Authorization header and one to a subdomain
// drops it.
TEST(TransportTest, HopsGoThroughTheEnvironmentsProxyWithCredentialsForTheOriginOnly) {
  LoopbackServer proxy([](const httplib::Request& request, httplib::Response& response) {
    if (request.path.ends_with("/first")) {
      response.set_redirect("http://api.test/second");
    } else if (request.path.ends_with("/second")) {
      response.set_redirect("http://eu.api.test/third");
    } else {
      response.set_content("arrived", "text/plain");
    }
  });
  HttpRequest request{"GET", "http://api.test/first", {{"Authorization", "Bearer k"}},
                      std::nullopt};
  Result<HttpResponse> result =
      SendWith({{"HTTP_PROXY", proxy.URL()}}, request);
  ASSERT_OK(result);
  EXPECT_EQ(result->body, "arrived");
  std::vector<testing::RecordedRequest> hops = proxy.Requests();
  ASSERT_EQ(hops.size(), 3u);
  const std::vector<std::string> targets = {"http://api.test/first", "http://api.test/second",
                                            "http://eu.api.test/third"};
  const std::vector<size_t> authorized = {1, 1, 0};
  for (size_t i = 0; i < hops.size(); ++i) {
    EXPECT_EQ(hops[i].target, targets[i]);
    EXPECT_EQ(hops[i].headers.count("Authorization"), authorized[i]) << hops[i].target;
  }
}

// A test certificate authority and two server certificates it issued, made
// with the openssl command once for all HTTPS tests: one for 127.0.0.1 and
// localhost, one for another name only.
class TestCertificates {
 public:
  TestCertificates() {
    const std::string d = dir_.path();
    const std::string script =
        "cd '" + d + "' && exec >openssl.log 2>&1 && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=zandrel-test-ca && "
        "mkdir certs && cp ca.pem certs/ && openssl rehash certs && "
        "for name in good other; do "
        "  if [ $name = good ]; then san=IP:127.0.0.1,DNS:localhost; else san=DNS:other.test; fi; "
        "  openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr "
        "    -subj /CN=$name && "
        "  printf 'subjectAltName=%s\\n' $san >$name.ext && "
        "  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "    -out $name.pem -days 2 -extfile $name.ext || exit 1; "
        "done";
    ok_ = std::system(("sh -c \"" + Escape(script) + "\"").c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  static std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') escaped += '\\';
      escaped += c;
    }
    return escaped;
  }

  testing::TempDir dir_;
  bool ok_ = false;
};

class HttpsServer {
 public:
  HttpsServer(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secret", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HttpsServer() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(TransportTest, TrustsTheCertificatesThatSslCertFileOrDirNames) {
  const TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << "see " << certs / "openssl.log";
  struct Case {
    const char* name;
    std::string server;  // which certificate the server shows
    std::map<std::string, std::string> env;
    std::string error;  // the cause after the URL; empty: the answer arrives
  };
  const std::vector<Case> cases = {
      {"file", "good", {{"SSL_CERT_FILE", certs / "ca.pem"}}, ""},
      {"dir", "good", {{"SSL_CERT_DIR", certs / "certs"}}, ""},
      {"system store only", "good", {}, "the server's certificate is not trusted"},
      {"empty means unset", "good", {{"SSL_CERT_FILE", ""}}, "the server's certificate is not trusted"},
      {"other host", "other", {{"SSL_CERT_FILE", certs / "ca.pem"}},
       "the server's certificate is for another host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server(certs / (c.server + ".pem"), certs / (c.server + ".key"));
    HttpRequest request{"GET", server.URL(), {}, std::nullopt};
    Result<HttpResponse> result = SendWith(c.env, request);
    if (c.error.empty()) {
      ASSERT_OK(result);
      EXPECT_EQ(result->body, "secret");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.status().message(), "Get \"" + server.URL() + "\": " + c.error);
    }
  }
}

}  // namespace
}  // namespace zandrel
