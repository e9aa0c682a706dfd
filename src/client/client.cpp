/*
 * Turns one API call into an HTTP exchange. Request fills in the path, appends the query, has the
 * method and URL checked and builds a single HttpRequest, which DoWithRetry then sends again as
 * long as the rate limit asks for it. Failures before or during an exchange return at once with a
 * wrapped status; a completed 429 answer loops, with RetryDelay choosing the wait and DurationText
 * wording the notice. The client holds the transport and the notice stream by pointer, so both
 * must outlive it.
 */
#include "client/client.h"

#include "base/text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zandrel::client {
namespace {

// Attempts are numbered 0 to 3: the first send and three retries.
constexpr int kLastAttempt = 3;
constexpr int kTooManyRequests = 429;

// Longest wait honoured from Retry-After: the largest number of seconds whose
// nanoseconds still fit a signed 64-bit count, so no clock arithmetic
// downstream can overflow.
constexpr int64_t kMaxWaitSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;

}  // namespace

Client::Client(std::string base_url, std::string api_key, Transport& transport,
               SleepFunction sleep, OutputStream& notices)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      transport_(&transport),
      sleep_(std::move(sleep)),
      notices_(&notices) {}

Client Client::New(std::string base_url, std::string api_key, Transport& transport,
                   SleepFunction sleep, OutputStream& notices) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  return Client(std::move(base_url), std::move(api_key), transport, std::move(sleep), notices);
}

Result<std::string> Client::Request(const std::string& method, const std::string& path_template,
                                    const Params* path_params, const Params* query_params,
                                    const std::optional<std::string>& body, BodyWatcher* watcher) {
  std::string path = path_template;
  if (path_params != nullptr) {
    for (const auto& [name, value] : *path_params) {
      ReplaceAll(path, ":" + name, EscapePathSegment(value));
    }
  }
  std::string url = base_url_ + path;
  if (query_params != nullptr && !query_params->empty()) {
    Params given;
    for (const auto& [name, value] : *query_params) {
      // Empty values are dropped before encoding, so a query made only of them encodes to nothing
      // and the URL gets no "?" at all.
      if (!value.empty()) given.emplace(name, value);
    }
    std::string query = EncodeQuery(given);
    if (!query.empty()) url += "?" + query;
  }
  // The check sees the URL before its spaces are escaped, so a space in the host is still refused
  // here, while one in the path passes and goes out as %20.
  if (Status valid = CheckRequest(method, url); !valid.ok()) {
    return valid.Wrap(valid.IsSendFailed() ? "request failed" : "creating request");
  }

  HttpRequest request;
  request.method = method;
  request.url = EscapeSpaces(url);
  request.timeout = kExchangeLimit;
  request.max_body_bytes = kMaxAnswerBytes;
  request.body_watcher = watcher;
  if (!api_key_.empty()) request.headers.emplace_back("Authorization", "Bearer " + api_key_);
  if (body.has_value()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
  }
  return DoWithRetry(request);
}

// The request holds its body as bytes, so every attempt sends it whole from
// the first byte.
Result<std::string> Client::DoWithRetry(HttpRequest& request) {
  // The loop needs no end condition: at attempt 3 a 429 no longer enters the retry branch and
  // falls through to the refusal, so at most four sends happen.
  for (int attempt = 0;; ++attempt) {
    Result<HttpResponse> sent = transport_->Send(request);
    if (!sent.ok()) return sent.status().Wrap("request failed");
    HttpResponse& response = *sent;
    // Tested before the status, so an answer whose body broke off fails here even if it began with
    // a 200 or a 429.
    if (!response.body_status.ok()) return response.body_status.Wrap("reading response");
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    if (response.status == kTooManyRequests && attempt < kLastAttempt) {
      std::chrono::seconds wait = RetryDelay(response, attempt);
      notices_->Write("Rate limited. Retrying in " + DurationText(wait.count()) + "...\n");
      if (wait.count() > 0) sleep_(wait);
      continue;
    }
    const std::string code = std::to_string(response.status);
    return Status::Refused("request failed with status " + code, "HTTP " + code,
                           std::move(response.body));
  }
}

std::chrono::seconds RetryDelay(const HttpResponse& response, int attempt) {
  std::optional<std::string> header = response.Header("Retry-After");
  std::optional<int64_t> seconds = header ? ParseDecimal(*header) : std::nullopt;
  // The clamp keeps the shift defined for any attempt number; attempts 0, 1 and 2 give 1, 2 and 4
  // seconds.
  if (!seconds) return std::chrono::seconds(int64_t{1} << std::clamp(attempt, 0, 62));
  if (*seconds > kMaxWaitSeconds) return std::chrono::seconds(kMaxWaitSeconds);
  if (*seconds < -kMaxWaitSeconds) return std::chrono::seconds(-kMaxWaitSeconds);
  return std::chrono::seconds(*seconds);
}

std::string DurationText(int64_t seconds) {
  if (seconds == 0) return "0s";
  // The magnitude as unsigned, so that the most negative value has one too.
  uint64_t rest = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  std::string text = seconds < 0 ? "-" : "";
  uint64_t hours = rest / 3600, minutes = rest % 3600 / 60, secs = rest % 60;
  if (hours > 0) text += std::to_string(hours) + "h";
  // Once there are hours, minutes appear even as zero: 3600 gives "1h0m0s", while 45 gives "45s".
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(secs) + "s";
}

}  // namespace zandrel::client
