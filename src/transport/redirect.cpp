/*
 * Decides whether an answer is followed and rewrites the request for the next hop. FollowRedirect
 * drives the rest: it resolves the Location against the current URL, makes its checks, and only
 * then lets PrepareRedirectHop change method, body, headers and URL. Because the same request
 * object is carried from hop to hop, a header removed once is gone for the rest of the chain. The
 * endpoint of the first request is passed in separately, since the request itself no longer shows
 * it after one redirect.
 */
#include "transport/redirect.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/quote.h"
#include "base/text.h"
#include "base/url_split.h"

namespace zandrel {
namespace {

std::string_view WithoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

// A scheme alone is not enough: "mailto:x" has no authority and gives nullopt.
std::optional<UrlParts> SplitAbsolute(std::string_view url) {
  UrlParts parts = SplitUrl(url);
  if (parts.scheme.empty() || !parts.has_authority) return std::nullopt;
  return parts;
}

// Removes "." and ".." segments; the result starts with "/".
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  bool more = true;
  // Each pass takes one segment. "/a/./b/../c" keeps a, skips ".", keeps b, drops b again at ".."
  // and keeps c, giving "/a/c". A ".." with nothing kept is ignored, so a path cannot climb above
  // the root. A trailing slash survives as an empty last segment.
  while (more) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    more = slash != std::string_view::npos;
    path = more ? path.substr(slash + 1) : std::string_view();
    if (segment == "." || segment == "..") {
      if (segment == ".." && !kept.empty()) kept.pop_back();
      if (!more) kept.emplace_back();  // "a/.." names the folder: keep the slash
      continue;
    }
    kept.push_back(segment);
  }
  std::string result;
  for (size_t i = 0; i < kept.size(); ++i) {
    result += '/';
    result += kept[i];
  }
  return result.empty() ? "/" : result;
}

}  // namespace

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool RedirectKeepsBody(int status) { return status == 307 || status == 308; }

std::string RedirectMethod(int status, std::string_view method) {
  if (!RedirectKeepsBody(status) && method != "GET" && method != "HEAD") return "GET";
  return std::string(method);
}

// The forms are tried from the most to the least complete: own scheme, "//host", no path, path
// from the root, relative path. Each later step relies on the earlier ones having returned.
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location) {
  const std::optional<UrlParts> from = SplitAbsolute(base);
  if (!from) return std::nullopt;
  location = WithoutFragment(location);
  const std::string origin = std::string(from->scheme) + "://" + std::string(from->authority);
  if (!SplitUrl(location).scheme.empty()) {
    if (const std::optional<UrlParts> to = SplitAbsolute(location)) {
      return std::string(to->scheme) + "://" + std::string(to->authority) +
             (to->path.empty() ? std::string() : RemoveDotSegments(to->path)) +
             std::string(to->query);
    }
    return std::string(location);  // an opaque URL such as "mailto:x"
  }
  if (location.substr(0, 2) == "//") {
    return ResolveLocation(base, std::string(from->scheme) + ":" + std::string(location));
  }
  // The query is cut off first so that slashes and dots inside it are not treated as path
  // segments.
  const size_t query_start = location.find('?');
  const std::string_view path = location.substr(0, query_start);
  const std::string_view query =
      query_start == std::string_view::npos ? std::string_view() : location.substr(query_start);
  // "?r=2" replaces the base's query, while an empty Location, or one that was only a fragment,
  // keeps it.
  if (path.empty()) {
    return origin + std::string(from->path) + std::string(query.empty() ? from->query : query);
  }
  if (path.front() == '/') return origin + RemoveDotSegments(path) + std::string(query);
  // The base's path up to its last "/", or "/" for a base without path.
  const size_t last_slash = from->path.rfind('/');
  std::string merged = last_slash == std::string_view::npos
                           ? std::string("/")
                           : std::string(from->path.substr(0, last_slash + 1));
  merged += path;
  return origin + RemoveDotSegments(merged) + std::string(query);
}

UrlEndpoint EndpointOf(std::string_view url) {
  const std::optional<UrlParts> parts = SplitAbsolute(url);
  if (!parts) return {};
  UrlEndpoint endpoint;
  endpoint.scheme = AsciiLower(parts->scheme);
  endpoint.port = endpoint.scheme == "https" ? 443 : 80;
  std::string_view authority = parts->authority;
  // The last "@" ends the user information, so an unencoded one in a password does not end up in
  // the host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  size_t host_end = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    endpoint.host = AsciiLower(authority.substr(1, close - 1));
    // An IPv6 address has colons of its own, so the port's colon is searched after the bracket:
    // "[::1]:9" gives host "::1" and port 9. Without a closing bracket no port is read.
    host_end = close == std::string_view::npos ? close : authority.find(':', close);
  } else {
    endpoint.host = AsciiLower(authority.substr(0, host_end));
  }
  if (host_end != std::string_view::npos) {
    // Text that is empty or not wholly a number leaves the scheme's default port in place.
    const std::string_view digits = authority.substr(host_end + 1);
    int port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error == std::errc() && end == digits.data() + digits.size()) endpoint.port = port;
  }
  return endpoint;
}

// Two URLs that are not absolute both give empty endpoints and would compare equal; the scheme
// check keeps them from counting as the same origin.
bool KeepsCredentials(const UrlEndpoint& original, const UrlEndpoint& next) {
  return !original.scheme.empty() && next == original;
}

namespace {

void RemoveHeader(std::vector<HttpHeader>& headers, std::string_view name) {
  std::erase_if(headers,
                [name](const HttpHeader& header) { return EqualsIgnoringAsciiCase(header.first, name); });
}

// Turns `hop` into the request that follows a redirect answer with `status`
// to `next_url`.
void PrepareRedirectHop(int status, std::string next_url, const UrlEndpoint& original,
                        HttpRequest& hop) {
  hop.method = RedirectMethod(status, hop.method);
  if (!RedirectKeepsBody(status)) {
    hop.body.reset();
    RemoveHeader(hop.headers, "Content-Type");
  }
  // This must run before next_url is moved from below.
  if (!KeepsCredentials(original, EndpointOf(next_url))) {
    RemoveHeader(hop.headers, "Authorization");
    RemoveHeader(hop.headers, "Cookie");
  }
  hop.url = std::move(next_url);
}

}  // namespace

Result<bool> FollowRedirect(const HttpResponse& answer, int hop_number,
                            const UrlEndpoint& original, HttpRequest& hop) {
  const std::optional<std::string> location = answer.Header("Location");
  // A 3xx answer without a Location is the final answer.
  if (!IsFollowedRedirect(answer.status) || !location || location->empty()) return false;
  // Hops 1 to 9 may redirect and the tenth may not. A final answer at hop 10 has already returned
  // false above.
  if (hop_number >= kMaxRedirects) {
    return Status::SendFailed("stopped after " + std::to_string(kMaxRedirects) + " redirects");
  }
  std::optional<std::string> next = ResolveLocation(hop.url, *location);
  if (!next) {
    return Status::SendFailed("failed to follow redirect to " + QuoteText(*location));
  }
  if (hop.https_only_redirects && EndpointOf(hop.url).scheme == "https" &&
      EndpointOf(*next).scheme != "https") {
    return Status::SendFailed("refused a redirect from https to another scheme");
  }
  // The first change to hop; each failure above has returned before it, which keeps hop intact on
  // error.
  PrepareRedirectHop(answer.status, std::move(*next), original, hop);
  return true;
}

}  // namespace zandrel
