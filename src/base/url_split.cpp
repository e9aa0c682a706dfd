/*
 * Cuts a URL from left to right, shortening one local view after each cut: scheme, authority, then
 * path and query from the rest. The fragment has to go first, or a "?" inside it could be taken
 * for the start of a query.
 */
#include "base/url_split.h"

namespace zandrel {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a leading "scheme:"; 0 when there is none.
size_t SchemeLength(std::string_view url) {
  if (url.empty() || !IsAsciiLetter(url[0])) return 0;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i;
    if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return 0;
  }
  // Without a ":" the whole text is left for the path.
  return 0;
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
  url = url.substr(0, url.find('#'));
  UrlParts parts;
  if (const size_t scheme = SchemeLength(url); scheme > 0) {
    parts.scheme = url.substr(0, scheme);
    url.remove_prefix(scheme + 1);
  }
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    parts.has_authority = true;
    const size_t end = url.find_first_of("/?");
    parts.authority = url.substr(0, end);
    url = end == std::string_view::npos ? std::string_view() : url.substr(end);
  }
  const size_t query = url.find('?');
  parts.path = url.substr(0, query);
  parts.query = query == std::string_view::npos ? std::string_view() : url.substr(query);
  return parts;
}

}  // namespace zandrel
