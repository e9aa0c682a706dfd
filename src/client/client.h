// The API request client: builds the URL from base URL, path template, path
// parameters and query parameters, adds the bearer key and the body, sends,
// repeats on HTTP 429 (up to three retries) and returns the body of a 2xx
// answer. For any other status it writes "Error: HTTP <status>" and the body
// to standard error and returns an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/streams.h"
#include "platform/env.h"
#include "transport/transport.h"

namespace zandrel::client {

using Params = std::map<std::string, std::string>;

class Client {
 public:
  // Removes every trailing "/" from baseURL. An empty apiKey sends no
  // Authorization header. `sys` provides the sleep between retries; `err`
  // receives the retry notices and the text of unsuccessful answers.
  static Client New(std::string baseURL, std::string apiKey, Transport& transport,
                    Env& sys, OutputStream& err);

  // Errors: "creating request: ...", "request failed: ...",
  // "reading response: ..." and "request failed with status <n>".
  Result<std::string> Request(const std::string& method, const std::string& pathTemplate,
                              const Params* pathParams, const Params* queryParams,
                              const std::string& contentType,
                              const std::optional<std::string>& body);

  const std::string& baseURL() const { return baseURL_; }

  // Every exchange, each attempt on its own, is limited to this.
  static constexpr std::chrono::milliseconds kExchangeLimit{30000};
  // An answer whose decoded body grows past this fails with "reading
  // response: the answer is larger than 1 GiB".
  static constexpr uint64_t kMaxAnswerBytes = uint64_t{1} << 30;

 private:
  Client(std::string baseURL, std::string apiKey, Transport& transport, Env& sys,
         OutputStream& err);
  Result<std::string> doWithRetry(HttpRequest& request);
  void reportFailedStatus(const HttpResponse& response);

  std::string baseURL_;
  std::string apiKey_;
  Transport* transport_;
  Env* sys_;
  OutputStream* err_;
};

// Wait before the retry that follows a 429 answer at attempt `attempt`: the
// Retry-After header when it is a whole number of seconds, else 2^attempt.
std::chrono::seconds retryDelay(const HttpResponse& response, int attempt);

// Exposed for tests.
std::string EscapePathSegment(std::string_view value);
std::string EncodeQuery(const Params& params);  // sorted names, empty values kept
std::string DurationText(int64_t seconds);      // "0s", "45s", "1m30s", "1h0m0s", "-5s"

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
