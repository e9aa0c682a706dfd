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

// The host part of an absolute URL, lower-cased, without port, brackets or
// user information; "" when there is none.
std::string UrlHost(std::string_view url);

// Credentials (Authorization) go along only to the original host or one of
// its subdomains.
bool KeepsCredentials(std::string_view original_host, std::string_view new_host);

// Turns `hop` into the request that follows a redirect answer with `status`
// to `next_url`: method and body as above, Content-Type gone with the body,
// Authorization and Cookie gone unless KeepsCredentials allows them.
void PrepareRedirectHop(int status, std::string next_url, std::string_view original_host,
                        HttpRequest& hop);

}  // namespace zandrel
