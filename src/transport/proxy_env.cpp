/*
 * Decides for one request whether it goes direct or through a proxy, and turns the proxy
 * variable's text into an endpoint. ProxyForRequest picks the variable by the request's scheme,
 * asks Bypassed whether the host is exempt, and parses the proxy address last. Bypassed walks the
 * NO_PROXY list and hands its entries to EntryMatches, which compares addresses as bytes and names
 * as lower-case text. Addresses of both families share one 16-byte form, so equality and prefix
 * tests need a single code path. The functions keep no state between calls; the environment is
 * read anew for each request.
 */
#include "transport/proxy_env.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/text.h"

namespace zandrel {
namespace {

using IpBytes = std::array<uint8_t, 16>;  // IPv4 is stored IPv4-mapped

// An empty value counts as unset, so an empty upper-case variable still lets the lower-case one
// apply. When both are filled, the upper-case one wins.
std::optional<std::string> FirstSet(const Env& env, std::string_view upper,
                                    std::string_view lower) {
  for (std::string_view name : {upper, lower}) {
    std::optional<std::string> value = env.GetEnv(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::optional<int> ParsePort(std::string_view text) {
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
  // check. Leading zeros are accepted: "00080" gives 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Takes exactly four decimal parts and nothing after them. A leading zero does not mean octal:
// "010" is read as 10.
std::optional<IpBytes> ParseIPv4(std::string_view text) {
  IpBytes ip{};
  ip[10] = ip[11] = 0xff;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    int value = 0;
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
      value = value * 10 + (text[digits] - '0');
      if (++digits > 3 || value > 255) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    ip[12 + part] = static_cast<uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return ip;
}

// Collects the 16-bit groups before "::" in head and those after it in tail, then lays head from
// the front and tail against the end; what lies between stays zero. Brackets and zone suffixes are
// rejected.
std::optional<IpBytes> ParseIPv6(std::string_view text) {
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  bool gap = false;
  std::vector<uint16_t>* groups = &head;
  if (text.substr(0, 2) == "::") {
    gap = true;
    groups = &tail;
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    // An embedded IPv4 address may end the text.
    if (text.find('.') != std::string_view::npos && text.find(':') == std::string_view::npos) {
      // The dotted part fills the last two groups, taken from the four bytes that follow the
      // mapped prefix. ParseIPv4 must consume all the remaining text, so the loop can stop here.
      std::optional<IpBytes> v4 = ParseIPv4(text);
      if (!v4) return std::nullopt;
      groups->push_back(static_cast<uint16_t>((*v4)[12] << 8 | (*v4)[13]));
      groups->push_back(static_cast<uint16_t>((*v4)[14] << 8 | (*v4)[15]));
      break;
    }
    size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits]))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[digits])));
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
      if (++digits > 4) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    groups->push_back(static_cast<uint16_t>(value));
    text.remove_prefix(digits);
    if (text.empty()) break;
    if (text.front() != ':') return std::nullopt;
    text.remove_prefix(1);
    if (!text.empty() && text.front() == ':') {
      // A second "::" would leave the length of each gap undecided.
      if (gap) return std::nullopt;
      gap = true;
      groups = &tail;
      text.remove_prefix(1);
    } else if (text.empty()) {
      // A single colon at the end promises a group that is not there, as in "1:2:".
      return std::nullopt;
    }
  }
  const size_t count = head.size() + tail.size();
  // "::" has to stand for at least one group, so seven written ones are the limit with it; without
  // it all eight are needed. This check also keeps the writes below inside the array.
  if (gap ? count > 7 : count != 8) return std::nullopt;
  IpBytes ip{};
  for (size_t i = 0; i < head.size(); ++i) {
    ip[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    ip[2 * i + 1] = static_cast<uint8_t>(head[i]);
  }
  for (size_t i = 0; i < tail.size(); ++i) {
    // For "fe80::1" tail holds one group, so at is 8 - 1 + 0 = 7 and the value lands in bytes 14
    // and 15.
    const size_t at = 8 - tail.size() + i;
    ip[2 * at] = static_cast<uint8_t>(tail[i] >> 8);
    ip[2 * at + 1] = static_cast<uint8_t>(tail[i]);
  }
  return ip;
}

std::optional<IpBytes> ParseIp(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return ParseIPv6(text);
  return ParseIPv4(text);
}

bool IsIPv4Mapped(const IpBytes& ip) {
  for (int i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

bool IsLoopback(const IpBytes& ip) {
  if (IsIPv4Mapped(ip)) return ip[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[15] == 1;
}

// Compares the first `bits` bits, counted over the 16-byte form; 0 bits match every address.
bool PrefixMatches(const IpBytes& ip, const IpBytes& network, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((ip[i] & mask) != (network[i] & mask)) return false;
  }
  return true;
}

// A '%' without two hex digits after it is kept as it stands, so decoding cannot fail.
std::string PercentDecode(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      result += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Splits "host:port", "[v6]:port", "host" or "[v6]"; port is "" when absent.
bool SplitHostPort(std::string_view text, std::string_view& host, std::string_view& port) {
  // Cleared first because several paths return without setting it. Both results are views into
  // `text`, which must outlive them.
  port = {};
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return true;
  }
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  } else {
    host = text;  // no port, or a bare IPv6 address
  }
  return true;
}

int DefaultProxyPort(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "socks5" || scheme == "socks5h") return 1080;
  return 80;
}

bool IsKnownProxyScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h";
}

// The scheme before "://", lower-cased; empty when the text has none.
std::string SchemeOf(std::string_view text) {
  const size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0) return "";
  // A character not allowed in a scheme, or a first one that is no letter, makes the text count as
  // having none.
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) {
      return "";
    }
  }
  return AsciiLower(text.substr(0, end));
}

Result<ProxyEndpoint> ParseProxy(std::string_view value) {
  const Status invalid = Status::Error("invalid proxy address \"" + std::string(value) + "\"");
  std::string scheme = SchemeOf(value);
  std::string_view rest = value;
  if (IsKnownProxyScheme(scheme)) {
    rest.remove_prefix(scheme.size() + 3);
  } else {
    scheme = "http";  // "proxy:3128" and the like
  }
  // The path, query or fragment is cut off before the '@' is looked for, so a '/', '?' or '#' in a
  // password has to be percent-encoded.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  ProxyEndpoint proxy;
  proxy.scheme = scheme;
  // The last '@' ends the credentials, so a password may contain a bare one. The first colon
  // separates the user, so a password may contain colons too. Decoding comes after the split,
  // which keeps an encoded "%3A" in the user name from acting as the separator.
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    const size_t colon = userinfo.find(':');
    proxy.user = PercentDecode(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) proxy.password = PercentDecode(userinfo.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  if (!SplitHostPort(rest, host, port) || host.empty()) return invalid;
  proxy.host = std::string(host);
  if (port.empty()) {
    proxy.port = DefaultProxyPort(scheme);
  } else if (std::optional<int> number = ParsePort(port)) {
    proxy.port = *number;
  } else {
    return invalid;
  }
  return proxy;
}

// One NO_PROXY entry against the request's host (lower case) and port.
bool EntryMatches(std::string_view entry, const std::string& host,
                  const std::optional<IpBytes>& host_ip, int port) {
  // The views taken below point into this string, so it has to live until the function returns.
  const std::string lowered = AsciiLower(entry);
  const std::string_view text = lowered;
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::optional<IpBytes> network = ParseIp(text.substr(0, slash));
    std::string_view bits_text = text.substr(slash + 1);
    if (!network || !host_ip || bits_text.empty() || bits_text.size() > 3) return false;
    int bits = 0;
    for (char c : bits_text) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + (c - '0');
    }
    const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    // An IPv4 prefix length is shifted past the 96 leading bits of the mapped form: /8 becomes
    // 104. A length above 32 then exceeds 128 and is refused on the next line, which also keeps
    // IPv4 ranges from being tested against IPv6 hosts and the reverse.
    if (v4) bits += 96;
    if (bits > 128 || v4 != IsIPv4Mapped(*host_ip)) return false;
    return PrefixMatches(*host_ip, *network, bits);
  }
  // Addresses are compared by bytes, so "::1" and "0:0:0:0:0:0:0:1" are the same entry. An address
  // entry does not reach the suffix rules for names.
  if (std::optional<IpBytes> ip = ParseIp(text)) return host_ip && *ip == *host_ip;
  std::string_view entry_host;
  std::string_view entry_port;
  if (!SplitHostPort(text, entry_host, entry_port)) return false;
  if (!entry_port.empty()) {
    // An unparsable port gives nullopt, which differs from every number, so such an entry matches
    // nothing.
    if (ParsePort(entry_port) != port) return false;
  }
  if (std::optional<IpBytes> ip = ParseIp(entry_host)) return host_ip && *ip == *host_ip;
  // "*.example.com" becomes ".example.com", which matches names below the domain but not the
  // domain itself.
  if (entry_host.substr(0, 2) == "*.") entry_host.remove_prefix(1);
  if (entry_host.empty()) return false;
  if (entry_host.front() == '.') {
    return host.size() > entry_host.size() && host.ends_with(entry_host);
  }
  // A plain name matches itself and its subdomains. The dot test keeps "example.com" from matching
  // "badexample.com".
  return host == entry_host ||
         (host.size() > entry_host.size() && host.ends_with(entry_host) &&
          host[host.size() - entry_host.size() - 1] == '.');
}

// Expects `host` in lower case. Local hosts go direct whatever the list says, even when it is
// empty.
bool Bypassed(std::string_view no_proxy, const std::string& host, int port) {
  const std::optional<IpBytes> host_ip = ParseIp(host);
  if (host == "localhost" || (host_ip && IsLoopback(*host_ip))) return true;
  while (!no_proxy.empty()) {
    const size_t comma = no_proxy.find(',');
    const std::string_view entry = Trim(no_proxy.substr(0, comma));
    no_proxy = comma == std::string_view::npos ? std::string_view() : no_proxy.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && EntryMatches(entry, host, host_ip, port)) return true;
  }
  return false;
}

}  // namespace

// An empty optional means a direct connection, while an error means the chosen variable holds an
// unusable address.
Result<std::optional<ProxyEndpoint>> ProxyForRequest(const Env& env, std::string_view scheme,
                                                     std::string_view host, int port) {
  const std::string request_scheme = AsciiLower(scheme);
  // Under CGI a request header "Proxy:" arrives as HTTP_PROXY, so there the
  // upper-case name is not trusted.
  const bool under_cgi = env.GetEnv("REQUEST_METHOD").value_or("") != "";
  std::optional<std::string> value;
  if (request_scheme == "https") {
    value = FirstSet(env, "HTTPS_PROXY", "https_proxy");
  } else if (under_cgi) {
    value = env.GetEnv("http_proxy");
    if (value && value->empty()) value.reset();
  } else {
    value = FirstSet(env, "HTTP_PROXY", "http_proxy");
  }
  if (!value) return std::optional<ProxyEndpoint>();
  const std::string no_proxy = FirstSet(env, "NO_PROXY", "no_proxy").value_or("");
  if (Bypassed(no_proxy, AsciiLower(host), port)) return std::optional<ProxyEndpoint>();
  // Parsed after the bypass test, so a malformed proxy address does not fail requests that would
  // go direct anyway.
  Result<ProxyEndpoint> proxy = ParseProxy(*value);
  if (!proxy.ok()) return proxy.status();
  return std::optional<ProxyEndpoint>(std::move(proxy).value());
}

}  // namespace zandrel
