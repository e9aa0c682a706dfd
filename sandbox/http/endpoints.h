// Every request the sandbox answers, as a table: the platform's endpoints
// under /api/v1/, the claim and checkout pages and the control endpoints
// under /sandbox/. The server routes from this table (sandbox.cpp binds a
// handler to each row), and --help and the manual page list it, so neither
// can name a request the server does not answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::sandbox {

enum class EndpointKind { kPlatform, kPage, kControl };

struct Endpoint {
  EndpointKind kind;
  std::string method;
  // A segment starting with ':' (":id", ":token") matches any one segment.
  std::string path;
  // One line: for the platform's endpoints the zandrel command that sends
  // the request, for the others what the request does.
  std::string summary;
  // The manual page's paragraph; empty for the platform's endpoints.
  std::string details;
};

// In the order of the manual page: the platform's, then the pages, then
// the control endpoints.
const std::vector<Endpoint>& Endpoints();

// The regular expression a request path must match whole: "/a/:id" gives
// "/a/([^/]+)".
std::string PathPattern(std::string_view path);

}  // namespace zandrel::sandbox
