/*
 * Decides from a request's headers, method and path whether to answer it, and builds the refusal
 * if not. Refusal checks in turn the Host, the Origin, the content type of changes under /sandbox/
 * and the framing of methods whose body is not read; the first check that fails settles the
 * status. Nothing is kept between calls.
 */
#include "http/request_guard.h"

#include <strings.h>

#include <string_view>

#include <httplib.h>

namespace zandrel::sandbox {
namespace {

// Compares without regard to case. The sizes must match first, since strncasecmp over text.size()
// characters alone would take "local" for "localhost".
bool IsAnyOf(std::string_view text, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices) {
    if (text.size() == choice.size() && strncasecmp(text.data(), choice.data(), text.size()) == 0) return true;
  }
  return false;
}

// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT"; the port may be left
// out only where it is HTTP's own, 80.
bool NamesThisSandbox(std::string_view authority, int port) {
  // The last colon is the one before the port even in "[::1]:4000", which leaves "[::1]". On port
  // 80 a bare "[::1]" has a colon too, but "1]" is not "80", so it stays whole.
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.substr(colon + 1) == std::to_string(port)) {
    authority = authority.substr(0, colon);
  } else if (port != 80) {
    return false;
  }
  return IsAnyOf(authority, {"127.0.0.1", "localhost", "[::1]"});
}

// The media type of a Content-Type header, without parameters or blanks.
std::string_view MediaType(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  const auto first = content_type.find_first_not_of(" \t");
  // A missing or blank value gives an empty view, which Refusal does not accept as JSON.
  if (first == std::string_view::npos) return {};
  return content_type.substr(first, content_type.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

std::optional<Reply> Refusal(const httplib::Request& request, int port) {
  if (!NamesThisSandbox(request.get_header_value("Host"), port)) {
    const std::string number = std::to_string(port);
    return ErrorReply(kHttpForbidden, "the Host header must name this sandbox: 127.0.0.1:" + number +
                                          ", localhost:" + number + " or [::1]:" + number);
  }
  if (request.has_header("Origin")) {
    const std::string origin = request.get_header_value("Origin");
    constexpr std::string_view kScheme = "http://";
    if (origin.rfind(kScheme, 0) != 0 || !NamesThisSandbox(std::string_view(origin).substr(kScheme.size()), port)) {
      return ErrorReply(kHttpForbidden, "requests from pages of " + origin +
                                            " are refused; only the sandbox's own pages may send requests");
    }
  }
  const bool writes = IsAnyOf(request.method, {"POST", "PATCH", "PUT", "DELETE"});
  if (writes && request.path.rfind("/sandbox/", 0) == 0 &&
      !IsAnyOf(MediaType(request.get_header_value("Content-Type")), {"application/json"})) {
    return ErrorReply(kHttpUnsupportedMediaType,
                      request.method + " " + request.path + " needs the header Content-Type: application/json");
  }
  // Only the writing methods have their body read by the sandbox, which
  // limits its size however it is framed.
  if (!writes && request.has_header("Transfer-Encoding")) {
    return ErrorReply(kHttpBadRequest, request.method + " requests carry no body");
  }
  return std::nullopt;
}

}  // namespace zandrel::sandbox
