// One HTTPS exchange: send a request, get the status, headers and body back.
// The API client, the latest-version query and the self-update download all
// go through this interface; tests substitute their own. The real
// implementation is one shared core (redirects, proxy choice, time limit,
// header parsing, failure texts) over a platform's "send one hop": libcurl on
// Linux, loaded on first use so that runs which send nothing never pay for
// the HTTPS stack, and WinHTTP on Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "platform/env.h"

namespace zandrel {

using HttpHeader = std::pair<std::string, std::string>;

// Sees the body of an answer grow while it arrives, so that work on it (the
// printer's first look, say) can overlap the wait for the rest, on another
// thread if need be.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // The final answer's body begins: whatever was seen before (an earlier
  // attempt's answer) no longer counts.
  virtual void Begin() = 0;
  // After each piece: the body as far as it has arrived. It begins with what
  // the last call saw, though it may have moved in memory after a Release.
  virtual void Grown(std::string_view body) = 0;
  // The memory that Grown showed is about to move or to leave the exchange:
  // once this returns, nothing may read it. Called before the body moves as
  // it grows, and when the exchange ends, however it ends.
  virtual void Release() = 0;
};

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;  // absent and empty are distinct
  // Overall limit for the whole exchange, every redirect hop included:
  // connecting, sending, waiting and reading the body. Zero (or less) means
  // no limit on both platforms, as it does for both HTTPS libraries.
  std::chrono::milliseconds timeout{30000};
  // Decoded bodies longer than this end the exchange: body_status (or the
  // sink's failure) is a ReadFailed Status "the answer is larger than <size
  // in words, e.g. 1 GiB, 512 MiB, 64 KiB>".
  uint64_t max_body_bytes = uint64_t{1} << 30;
  // When set, the body is handed to the sink piece by piece as it arrives and
  // `body` stays empty; a failed Status from the sink ends the exchange and
  // becomes body_status.
  std::function<Status(std::string_view piece)> body_sink;
  // When set (and no sink is), sees the collected body grow; not owned.
  BodyWatcher* body_watcher = nullptr;
  // A redirect from https to another scheme fails the exchange instead of
  // being followed: the download server's answers must arrive over the
  // verified connection asked for, not over a hop anyone can rewrite.
  bool https_only_redirects = false;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
  // Not ok when the status line and headers arrived but reading the body
  // failed (connection dropped, time limit, max_body_bytes passed); `body`
  // then holds what came, except past the ceiling, where it is empty.
  Status body_status;

  // First value of the header, names compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Fails (IsSendFailed) when no response arrived: name resolution,
  // connection, TLS, time limit, a tenth redirect. The message is the
  // method, the URL of the hop that failed (quoted, its control and
  // invisible characters escaped) and the cause, on every platform in the
  // same words for the common causes:
  //   Get "https://api.example/x": connection refused
  // The common causes are "connection refused", "no such host", "time
  // limit exceeded", "the server's certificate is not trusted", "the
  // server's certificate is for another host", "stopped after 10 redirects"
  // and "the answer's header is too large".
  // Redirects are followed; Authorization goes along only while scheme,
  // host and port stay those of the request. Proxy settings come from the
  // environment, negotiated compression is decoded, certificates are always
  // verified and no cookies are kept. Failures while reading the body
  // (body_status) carry the cause alone.
  virtual Result<HttpResponse> Send(const HttpRequest& request) = 0;
};

// Header names compare without regard to ASCII case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether `text` is an HTTP token, as a method or a header name must be.
bool IsHttpToken(std::string_view text);

// Both transports refuse, before sending, a header whose name is not a token
// or whose value holds a control character other than tab, so that no value
// (an API key with a line break, say) can end its line and add another.
Status CheckHeaders(const std::vector<HttpHeader>& headers);

// What a platform transport needs from outside.
struct TransportOptions {
  const Env& env;          // proxy variables; on Linux also SSL_CERT_FILE / SSL_CERT_DIR
  std::string user_agent;  // "zandrel/<version>"
};

// The platform's HTTPS client. It reads the environment only through
// `options.env`, at each hop; the Env outlives it.
std::unique_ptr<Transport> NewDefaultTransport(TransportOptions options);

// Makes the transports of a run (the API client's, the latest-version
// query's, the download's), so that commands never choose the HTTPS stack:
// the entry point hands them the platform's, tests a scripted one.
using TransportFactory = std::function<std::unique_ptr<Transport>()>;

// The platform's transports, reading the environment through `env`.
TransportFactory DefaultTransportFactory(const Env& env, std::string user_agent);

}  // namespace zandrel
