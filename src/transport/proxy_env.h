// Which proxy, if any, a request should go through, decided from the
// environment variables HTTP_PROXY, HTTPS_PROXY and NO_PROXY (upper-case
// names first, then lower-case). Both transports decide each hop's proxy
// with it. When REQUEST_METHOD is set (a CGI program, where HTTP_PROXY can
// come from a request header) only the lower-case http_proxy counts.
//
// Rules: an https URL uses HTTPS_PROXY, an http URL HTTP_PROXY. A proxy value
// without a scheme means http://. NO_PROXY is a comma-separated list of
// host names, domains, IP addresses and CIDR ranges, each optionally with a
// port: "example.com" matches that host and its subdomains, ".example.com"
// (or "*.example.com") only the subdomains, and "*" every host. localhost and
// loopback addresses never use a proxy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace zandrel {

struct ProxyEndpoint {
  std::string scheme;  // "http", "https", "socks5" or "socks5h"
  std::string host;    // without brackets for an IPv6 address
  int port = 0;
  std::string user;      // percent-decoded user information, if any
  std::string password;
};

// The proxy for a request to `scheme`://`host`:`port` (host without
// brackets, lower or mixed case); nullopt for a direct connection. Fails
// when the relevant variable holds a value that is not a usable proxy URL.
Result<std::optional<ProxyEndpoint>> ProxyForRequest(const Env& env, std::string_view scheme,
                                                     std::string_view host, int port);

}  // namespace zandrel
