// The seam between the shared transport core and a platform's HTTPS
// library. The core follows redirects, chooses each hop's proxy, keeps the
// one time limit of the exchange, parses the answer's head, collects the
// body and words every failure, once for all platforms. A platform supplies
// only a HopSender: send one request, follow no redirect, and hand what
// arrives to a HopReceiver.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "transport/proxy_env.h"
#include "transport/transport.h"

namespace zandrel {

// Causes that both platforms report in these words.
inline constexpr std::string_view kConnectionRefused = "connection refused";
inline constexpr std::string_view kHostNotFound = "no such host";
inline constexpr std::string_view kTimeLimitExceeded = "time limit exceeded";
inline constexpr std::string_view kCertificateNotTrusted = "the server's certificate is not trusted";
inline constexpr std::string_view kCertificateForOtherHost =
    "the server's certificate is for another host";
inline constexpr std::string_view kNoAnswer = "the connection closed before the answer's header ended";
inline constexpr std::string_view kHeadTooLarge = "the answer's header is too large";
inline constexpr std::string_view kBodyCutShort = "the connection closed before the body ended";

// The answer's head, status line and header lines together, may not exceed
// this; a larger one fails the send with kHeadTooLarge.
inline constexpr size_t kMaxHeadBytes = 256 * 1024;

// The time left of an exchange's overall limit. A limit of zero or less
// means none.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit);

  bool Expired() const;
  // The limit for the library's next blocking step: the milliseconds left,
  // rounded up and at least 1, or 0 when there is no limit (both libraries read 0 as "wait
  // as long as it takes"). Meaningful while not Expired().
  std::chrono::milliseconds Left() const;

 private:
  bool unlimited_;
  std::chrono::steady_clock::time_point end_;
};

// What the core wants to hear about one hop.
class HopReceiver {
 public:
  virtual ~HopReceiver() = default;
  // The final answer's head (status line and header lines, each ended by
  // CRLF or LF; interim 1xx answers left out). False when the body is not
  // wanted (the answer is a redirect, or it failed a check): the platform
  // then ends the hop without reading the body and returns OK.
  virtual bool OnHead(std::string_view head) = 0;
  // The next decoded piece of the body. A failure ends the hop: the
  // platform stops reading and returns this Status.
  virtual Status OnBody(std::string_view piece) = 0;
};

class HopSender {
 public:
  virtual ~HopSender() = default;
  // Sends `hop` (its headers already checked) directly or through `proxy`,
  // within `deadline`, and passes what arrives to `receiver`. Returns OK
  // when the body ended or was declined; otherwise the cause in plain words
  // (the texts above where they fit), whether the head had arrived or not.
  virtual Status SendHop(const HttpRequest& hop, const std::optional<ProxyEndpoint>& proxy,
                         const Deadline& deadline, HopReceiver& receiver) = 0;
};

struct ResponseHead {
  int status = 0;  // 0 when the status line does not parse
  std::vector<HttpHeader> headers;
};

// Splits a head into status and headers: names and values trimmed of
// blanks, folded continuation lines joined to their header with a space,
// lines without a colon skipped.
ResponseHead ParseHead(std::string_view head);

// The transport over `sender`; proxies come from the variables of `env`.
std::unique_ptr<Transport> NewHopTransport(std::unique_ptr<HopSender> sender, const Env& env);

}  // namespace zandrel
