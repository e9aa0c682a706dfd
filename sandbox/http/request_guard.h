// Which requests the sandbox answers at all. A page open in the user's
// browser can send requests to 127.0.0.1 too: a form posted as text/plain
// could wipe a --data database, and a host name rebound to 127.0.0.1 could
// read claim tokens from /sandbox/state. So a request is answered only when
// its Host names this sandbox (127.0.0.1, localhost or [::1] with the
// port), it carries no Origin other than the sandbox's own, and, when it
// changes something under /sandbox/, its body is declared application/json
// (which a page cannot send elsewhere without the browser asking first).
// The checks run before the body is read.
#pragma once

#include <optional>
#include <string>

#include "http/call.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace zandrel::sandbox {

// The answer refusing `request` to a sandbox on `port`; nullopt to serve it.
std::optional<Reply> Refusal(const httplib::Request& request, int port);

}  // namespace zandrel::sandbox
