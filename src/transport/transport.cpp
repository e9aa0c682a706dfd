/*
 * Header handling shared by HTTP requests and answers, and the factory for default transports.
 * CheckHeaders refuses names and values that could break the header format, and
 * HttpResponse::Header finds a header whatever the case of its name.
 */
#include "transport/transport.h"

#include <utility>

namespace zandrel {
namespace {

bool IsTokenChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control characters other than tab could end the header line early.
bool IsValidHeaderValue(std::string_view value) {
  // Read as unsigned, bytes from 0x80 up are not below 0x20, so UTF-8 text passes.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

TransportFactory DefaultTransportFactory(const Env& env, std::string user_agent) {
  // env is captured by reference and must outlive the factory; the user agent is the factory's own
  // copy.
  return [&env, user_agent = std::move(user_agent)] {
    return NewDefaultTransport(TransportOptions{env, user_agent});
  };
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Stops at the first bad header. The message gives the name but not the value.
Status CheckHeaders(const std::vector<HttpHeader>& headers) {
  for (const auto& [name, value] : headers) {
    if (!IsHttpToken(name)) return Status::SendFailed("invalid header field name \"" + name + "\"");
    if (!IsValidHeaderValue(value)) {
      return Status::SendFailed("invalid header field value for \"" + name + "\"");
    }
  }
  return Status::OK();
}

// With repeated headers the first match wins.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace zandrel
