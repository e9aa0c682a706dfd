// The API request client: builds the URL from base URL, path template, path
// parameters and query parameters, adds the bearer key and the body, sends,
// repeats on HTTP 429 (up to three retries) and returns the body of a 2xx
// answer. Any other status comes back as a refusal that carries the status
// and the body, for the caller to report; the client itself writes only the
// notice before each wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "client/url.h"
#include "platform/streams.h"
#include "transport/transport.h"

namespace zandrel::client {

// Waits out a rate limit; the program's Env sleeps, tests record the waits.
using SleepFunction = std::function<void(std::chrono::seconds)>;

class Client {
 public:
  // Removes every trailing "/" from base_url. An empty api_key sends no
  // Authorization header. `sleep` waits between retries; `notices` receives
  // the line announcing each wait.
  static Client New(std::string base_url, std::string api_key, Transport& transport,
                    SleepFunction sleep, OutputStream& notices);

  // Each ":name" in the path template becomes the escaped value of path
  // parameter `name`; query parameters with empty values are left out. A
  // body goes out as application/json. Errors: "creating request: ...",
  // "request failed: ...", "reading response: ..." and, for an answer
  // outside 2xx, the refusal "request failed with status <n>" whose answer
  // is "HTTP <n>" and whose body is the answer's body. `watcher`, when
  // given, sees each attempt's answer arrive.
  Result<std::string> Request(const std::string& method, const std::string& path_template,
                              const Params* path_params, const Params* query_params,
                              const std::optional<std::string>& body, BodyWatcher* watcher = nullptr);

  // Every exchange, each attempt on its own, is limited to this.
  static constexpr std::chrono::milliseconds kExchangeLimit{30000};
  // An answer whose decoded body grows past this fails with "reading
  // response: the answer is larger than 1 GiB".
  static constexpr uint64_t kMaxAnswerBytes = uint64_t{1} << 30;

 private:
  Client(std::string base_url, std::string api_key, Transport& transport, SleepFunction sleep,
         OutputStream& notices);
  Result<std::string> DoWithRetry(HttpRequest& request);

  std::string base_url_;
  std::string api_key_;
  Transport* transport_;
  SleepFunction sleep_;
  OutputStream* notices_;
};

// Wait before the retry that follows a 429 answer at attempt `attempt`: the
// Retry-After header when it is a whole number of seconds, else 2^attempt.
std::chrono::seconds RetryDelay(const HttpResponse& response, int attempt);

// The wait as the retry notice shows it: "0s", "45s", "1m30s", "1h0m0s", "-5s".
std::string DurationText(int64_t seconds);

}  // namespace zandrel::client
