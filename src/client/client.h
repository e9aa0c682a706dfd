// The API request client: builds the URL from base URL, path template, path
// parameters and query parameters, adds the bearer key and the body, sends,
// repeats on HTTP 429 (up to three retries) and returns the body of a 2xx
// answer. For any other status it writes "Error: HTTP <status>" and the body
// to standard error and returns an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "client/url.h"
#include "platform/streams.h"
#include "platform/env.h"
#include "transport/transport.h"

namespace zandrel::client {

class Client {
 public:
  // Removes every trailing "/" from base_url. An empty api_key sends no
  // Authorization header. `sys` provides the sleep between retries; `err`
  // receives the retry notices and the text of unsuccessful answers.
  static Client New(std::string base_url, std::string api_key, Transport& transport,
                    Env& sys, OutputStream& err);

  // Each ":name" in the path template becomes the escaped value of path
  // parameter `name`; query parameters with empty values are left out. A
  // body goes out as application/json. Errors: "creating request: ...",
  // "request failed: ...", "reading response: ..." and "request failed with
  // status <n>".
  Result<std::string> Request(const std::string& method, const std::string& path_template,
                              const Params* path_params, const Params* query_params,
                              const std::optional<std::string>& body);

  // Every exchange, each attempt on its own, is limited to this.
  static constexpr std::chrono::milliseconds kExchangeLimit{30000};
  // An answer whose decoded body grows past this fails with "reading
  // response: the answer is larger than 1 GiB".
  static constexpr uint64_t kMaxAnswerBytes = uint64_t{1} << 30;

 private:
  Client(std::string base_url, std::string api_key, Transport& transport, Env& sys,
         OutputStream& err);
  Result<std::string> DoWithRetry(HttpRequest& request);
  void ReportFailedStatus(const HttpResponse& response);

  std::string base_url_;
  std::string api_key_;
  Transport* transport_;
  Env* sys_;
  OutputStream* err_;
};

// Wait before the retry that follows a 429 answer at attempt `attempt`: the
// Retry-After header when it is a whole number of seconds, else 2^attempt.
std::chrono::seconds RetryDelay(const HttpResponse& response, int attempt);

// The wait as the retry notice shows it: "0s", "45s", "1m30s", "1h0m0s", "-5s".
std::string DurationText(int64_t seconds);

}  // namespace zandrel::client
