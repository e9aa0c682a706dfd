// Which requests are answered at all: Host, Origin and, for changes under
// /sandbox/, Content-Type; and no chunked body where none is read.
#include "http/request_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace zandrel::sandbox {
namespace {

// One request as Refusal sees it, with the status expected from a sandbox on port 4000.
struct GuardCase {
  const char* method;
  const char* path;
  httplib::Headers headers;
  int status;  // 0: served
};

TEST(RefusalTest, ServesOnlyRequestsForThisSandboxFromItsOwnPages) {
  // Each refused row breaks a single rule and keeps the others, so a wrong result points at one
  // check. The served rows mark the edges: host names and media types ignore case, a parameter
  // after the media type is allowed, and POST outside /sandbox/ may send a form, plain text or a
  // chunked body.
  const GuardCase cases[] = {
      {"GET", "/sandbox/state", {{"Host", "127.0.0.1:4000"}}, 0},
      {"GET", "/sandbox/state", {{"Host", "LocalHost:4000"}}, 0},
      {"GET", "/sandbox/state", {{"Host", "[::1]:4000"}}, 0},
      {"GET", "/sandbox/state", {{"Host", "127.0.0.1"}}, 403},
      {"GET", "/sandbox/state", {{"Host", "127.0.0.1:4001"}}, 403},
      {"GET", "/sandbox/state", {{"Host", "rebound.invalid:4000"}}, 403},
      {"GET", "/sandbox/state", {}, 403},
      {"GET", "/api/v1/agents/me", {{"Host", "127.0.0.1:4000"}, {"Origin", "http://127.0.0.1:4000"}}, 0},
      {"GET", "/api/v1/agents/me", {{"Host", "127.0.0.1:4000"}, {"Origin", "http://localhost:4000"}}, 0},
      {"GET", "/api/v1/agents/me", {{"Host", "127.0.0.1:4000"}, {"Origin", "https://127.0.0.1:4000"}}, 403},
      {"GET", "/api/v1/agents/me", {{"Host", "127.0.0.1:4000"}, {"Origin", "http://page.invalid"}}, 403},
      {"GET", "/api/v1/agents/me", {{"Host", "127.0.0.1:4000"}, {"Origin", "null"}}, 403},
      {"POST", "/checkout/plink_1",
       {{"Host", "127.0.0.1:4000"}, {"Origin", "http://127.0.0.1:4000"},
        {"Content-Type", "application/x-www-form-urlencoded"}},
       0},
      {"POST", "/sandbox/reset", {{"Host", "127.0.0.1:4000"}, {"Content-Type", "text/plain"}}, 415},
      {"POST", "/sandbox/reset", {{"Host", "127.0.0.1:4000"}}, 415},
      {"DELETE", "/sandbox/faults", {{"Host", "127.0.0.1:4000"}}, 415},
      {"POST", "/sandbox/reset", {{"Host", "127.0.0.1:4000"}, {"Content-Type", "Application/JSON; charset=utf-8"}}, 0},
      {"POST", "/api/v1/agents/register", {{"Host", "127.0.0.1:4000"}, {"Content-Type", "text/plain"}}, 0},
      {"GET", "/api/v1/agents/me", {{"Host", "127.0.0.1:4000"}, {"Transfer-Encoding", "chunked"}}, 400},
      {"POST", "/api/v1/agents/register", {{"Host", "127.0.0.1:4000"}, {"Transfer-Encoding", "chunked"}}, 0},
  };
  for (const GuardCase& c : cases) {
    // Refusal reads just these three fields, so the requests are filled by hand and no server
    // runs.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = c.headers;
    const std::optional<Reply> refused = Refusal(request, 4000);
    // A mismatch does not end the loop, so the message has to name the row; the header count helps
    // to tell rows with the same method and path apart.
    EXPECT_EQ(refused ? refused->status : 0, c.status) << c.method << " " << c.path << " " << c.headers.size();
  }
  httplib::Request default_port;
  default_port.method = "GET";
  default_port.path = "/";
  default_port.headers = {{"Host", "localhost"}};
  EXPECT_FALSE(Refusal(default_port, 80).has_value());
}

}  // namespace
}  // namespace zandrel::sandbox
