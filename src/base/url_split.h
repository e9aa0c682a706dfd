// Splitting a URL into its parts without judging them: the client checks the
// parts before a request goes out, the transports resolve redirect targets
// against them. Each part is a view into the given text.
#pragma once

#include <string_view>

namespace zandrel {

struct UrlParts {
  std::string_view scheme;     // as written, without ":"; empty when there is none
  bool has_authority = false;  // "//" followed the scheme (or began the URL)
  std::string_view authority;  // without "//", up to the first "/" or "?"
  std::string_view path;
  std::string_view query;      // with "?", or empty
};

// The fragment ("#..." onwards) is dropped first. A scheme is a letter, then
// letters, digits, "+", "-" or ".", up to a ":"; a URL that starts otherwise
// has none and is split as a relative reference.
UrlParts SplitUrl(std::string_view url);

}  // namespace zandrel
