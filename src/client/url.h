// Building request URLs from their parts, and the checks a URL passes before
// a request is sent.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/status.h"

namespace zandrel::client {

using Params = std::map<std::string, std::string>;

// A path parameter's value as one path segment: unreserved characters and
// "$&+:=@" stay, everything else is percent-escaped.
std::string EscapePathSegment(std::string_view value);

// "name=value&..." in sorted name order, form-style escaped; empty values
// are kept.
std::string EncodeQuery(const Params& params);

// The checks a request passes before anything is sent. The method must be a
// token and the URL must parse (no control characters, a valid authority and
// escapes), or the request cannot be created. A URL that parses but has no
// http or https scheme or no host cannot be sent: that failure has the code
// IsSendFailed.
Status CheckRequest(std::string_view method, std::string_view url);

// The URL with each space written as %20, as it goes on the wire; a space can
// only come from the base URL's path, since arguments are escaped.
std::string EscapeSpaces(std::string_view url);

}  // namespace zandrel::client
