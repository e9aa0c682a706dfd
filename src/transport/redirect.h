// The rules for following a redirect answer. Both transports follow
// redirects themselves, hop by hop, with these rules: neither library's own
// following passes Authorization on as we do, and each hop needs its own
// proxy decision.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transport/transport.h"

namespace zandrel {

// At most nine redirects are followed; the tenth redirect answer fails.
inline constexpr int kMaxRedirects = 10;

// True for the statuses that are followed when they carry a Location.
bool IsFollowedRedirect(int status);

// 301, 302 and 303 turn any method other than GET and HEAD into a GET
// without body; 307 and 308 keep method and body.
bool RedirectKeepsBody(int status);
std::string RedirectMethod(int status, std::string_view method);

// Resolves a Location value against the URL that answered it. The fragment
// is dropped. nullopt when `base` is not an absolute URL.
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location);

// Scheme (lower case), host (lower case, without brackets or user
// information) and port (the scheme's default when none is written) of an
// absolute URL: what a hop's proxy decision and the credentials rule need.
// Empty fields when the URL is not absolute.
struct UrlEndpoint {
  std::string scheme;
  std::string host;
  int port = 0;

  bool operator==(const UrlEndpoint&) const = default;
};
UrlEndpoint EndpointOf(std::string_view url);

// Credentials (Authorization, Cookie) go along only while scheme, host and
// port all stay those of the original request: another port may be another
// program, another scheme may be clear text.
bool KeepsCredentials(const UrlEndpoint& original, const UrlEndpoint& next);

// The step after an answer to `hop`, the `hop_number`-th hop of the chain
// (counted from 1). False when the answer is the final one. True after `hop`
// has become the next request: method and body as above, Content-Type gone
// with the body, Authorization and Cookie gone unless KeepsCredentials allows
// them for `original`, the endpoint of the chain's first request. Fails
// (IsSendFailed) at the tenth redirect answer, when the Location cannot be
// followed, or when it leaves https for a request that asks for
// https_only_redirects; `hop` is then unchanged.
Result<bool> FollowRedirect(const HttpResponse& answer, int hop_number,
                            const UrlEndpoint& original, HttpRequest& hop);

}  // namespace zandrel
