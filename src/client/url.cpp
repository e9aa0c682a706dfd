/*
 * Escapes the pieces of a request URL and decides whether a finished URL may be requested.
 * CheckRequest tests the method, then has ParseUrl split the URL, pass the authority to
 * CheckAuthority and the path to CheckPathEscapes, and hand back scheme and host for the last two
 * tests. The first failure ends the check, so the order of the tests decides which message is
 * reported. Nothing is kept between calls.
 */
#include "client/url.h"

#include <string>

#include "base/text.h"
#include "base/url_split.h"
#include "transport/transport.h"

namespace zandrel::client {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Plain ASCII ranges, where isalnum would depend on the locale; bytes from 0x80 up are never
// unreserved.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The byte must be unsigned: a negative char would make c >> 4 index before the table. A UTF-8
// character becomes one escape per byte, so 0xC3 0xA9 gives "%C3%A9".
void AppendPercentEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHexDigits[c >> 4]);
  out.push_back(kHexDigits[c & 0x0F]);
}

// Form-style escaping of a query name or value.
std::string EscapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      // Since '+' stands for a space here, a literal '+' has to take the branch below and become
      // %2B, or the two would read the same.
      out.push_back('+');
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

// The URL in double quotes, bytes that are not printable ASCII as \xNN, so
// that an error message stays one readable line.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Escaping the backslash too keeps a literal \x in the text distinct from the escapes written
    // below.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool IsHostChar(unsigned char c) {
  return IsUnreserved(c) ||
         std::string_view("!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

// Host and optional port of the authority "[user@]host[:port]"; the host may
// be an IPv6 literal in brackets.
Status CheckAuthority(std::string_view url, std::string_view authority, std::string_view& host_out) {
  // The last '@' ends the user part, so an earlier '@' counts as part of the user and not of the
  // host.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return Status::Error("parse " + Quote(url) + ": missing ']' in host");
    }
    // For "[::1]:80" close is 4, so host is "::1" and port is ":80"; the port keeps its colon in
    // both branches.
    host = authority.substr(1, close - 1);
    port = authority.substr(close + 1);
    if (!port.empty() && port.front() != ':') {
      return Status::Error("parse " + Quote(url) + ": invalid port " + Quote(port) + " after host");
    }
    for (unsigned char c : host) {
      if (!IsAsciiDigit(c) && !IsAsciiLetter(c) && c != ':' && c != '.' && c != '%') {
        return Status::Error("parse " + Quote(url) + ": invalid IPv6 host");
      }
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    // Splitting at the last colon leaves an unbracketed "a:b:80" with the host "a:b", which the
    // host check below refuses because of its colon.
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  // Starts after the colon, so a bare ":" passes as an empty port; the number's range is not
  // checked.
  for (size_t i = 1; i < port.size(); ++i) {
    if (!IsAsciiDigit(static_cast<unsigned char>(port[i]))) {
      return Status::Error("parse " + Quote(url) + ": invalid port " + Quote(port) + " after host");
    }
  }
  host_out = host;
  for (unsigned char c : host) {
    // Bracketed hosts were checked above and may hold colons. front() is reached only for a
    // non-empty host, which implies a non-empty authority.
    if (authority.front() != '[' && !IsHostChar(c)) {
      std::string shown(1, static_cast<char>(c));
      return Status::Error("parse " + Quote(url) + ": invalid character " + Quote(shown) +
                           " in host name");
    }
  }
  return Status::OK();
}

}  // namespace

// A '/' in the value is escaped, so it cannot start a new segment: "a/b c" becomes "a%2Fb%20c".
std::string EscapePathSegment(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    bool keep = IsUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' ||
                c == '@';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string EncodeQuery(const Params& params) {
  std::string out;
  for (const auto& [name, value] : params) {  // std::map keeps names in byte order
    // Each pair adds at least its '=', so out is empty only before the first pair, even if a name
    // is empty.
    if (!out.empty()) out.push_back('&');
    out += EscapeQueryComponent(name);
    out.push_back('=');
    out += EscapeQueryComponent(value);
  }
  return out;
}

namespace {

Status CheckPathEscapes(std::string_view url, std::string_view path) {
  auto is_hex = [](char c) {
    return IsAsciiDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  };
  for (size_t i = path.find('%'); i != std::string_view::npos; i = path.find('%', i + 1)) {
    // The length test comes first, so a cut-off "%4" at the end is refused before path[i + 2] is
    // read; substr then shortens the quoted escape to what is there.
    if (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2])) {
      return Status::Error("parse " + Quote(url) + ": invalid URL escape " +
                           Quote(path.substr(i, 3)));
    }
  }
  return Status::OK();
}

// The scheme (lower case, empty when there is none) and host of the URL, read
// the way a URL parser does; fails only where the text cannot be a URL at all.
// Whether it can be sent is decided later.
Status ParseUrl(std::string_view url, std::string& scheme, std::string_view& host) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) {
      return Status::Error("parse " + Quote(url) + ": invalid control character in URL");
    }
  }
  if (url.starts_with(':')) return Status::Error("parse " + Quote(url) + ": missing protocol scheme");
  const UrlParts parts = SplitUrl(url);
  scheme = AsciiLower(parts.scheme);
  // Neither an authority nor a rooted path: the URL is opaque or relative. The opaque case returns
  // with host untouched, so "http:host" parses but then fails in CheckRequest for want of a host.
  if (!parts.has_authority && !parts.path.starts_with('/')) {
    if (!scheme.empty()) return Status::OK();  // opaque, as in "http:host"
    if (parts.path.substr(0, parts.path.find('/')).find(':') != std::string_view::npos) {
      return Status::Error("parse " + Quote(url) +
                           ": first path segment in URL cannot contain colon");
    }
  }
  if (parts.has_authority) {
    if (Status valid = CheckAuthority(url, parts.authority, host); !valid.ok()) return valid;
  }
  return CheckPathEscapes(url, parts.path);
}

}  // namespace

Status CheckRequest(std::string_view method, std::string_view url) {
  if (!IsHttpToken(method)) return Status::Error("invalid method " + Quote(method));
  std::string scheme;
  std::string_view host;
  if (Status parsed = ParseUrl(url, scheme, host); !parsed.ok()) return parsed;
  if (scheme != "http" && scheme != "https") {
    return Status::SendFailed("unsupported protocol scheme " + Quote(scheme));
  }
  if (host.empty()) return Status::SendFailed("no Host in request URL " + Quote(url));
  return Status::OK();
}

// Only spaces change, so escapes already in the URL are not escaped a second time.
std::string EscapeSpaces(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c == ' ') {
      out += "%20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace zandrel::client
