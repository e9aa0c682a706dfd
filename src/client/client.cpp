#include "client/client.h"

#include "output/terminal_escape.h"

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

// Replaces every occurrence of `from` (non-empty), scanning left to right and
// never looking into text already substituted.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::string result;
  size_t start = 0;
  for (size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
    result.append(text, start, hit - start).append(to);
  }
  if (start == 0) return;
  result.append(text, start, std::string::npos);
  text = std::move(result);
}

// An optional sign followed by decimal digits only, within the signed 64-bit
// range.
std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(magnitude);
}

}  // namespace

Client::Client(std::string baseURL, std::string apiKey, Transport& transport, Env& sys,
               OutputStream& err)
    : baseURL_(std::move(baseURL)),
      apiKey_(std::move(apiKey)),
      transport_(&transport),
      sys_(&sys),
      err_(&err) {}

Client Client::New(std::string baseURL, std::string apiKey, Transport& transport, Env& sys,
                   OutputStream& err) {
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.pop_back();
  return Client(std::move(baseURL), std::move(apiKey), transport, sys, err);
}

Result<std::string> Client::Request(const std::string& method, const std::string& pathTemplate,
                                    const Params* pathParams, const Params* queryParams,
                                    const std::string& contentType,
                                    const std::optional<std::string>& body) {
  std::string path = pathTemplate;
  if (pathParams != nullptr) {
    for (const auto& [name, value] : *pathParams) {
      std::string segment = EscapePathSegment(value);
      ReplaceAll(path, ":" + name, segment);
      ReplaceAll(path, "{" + name + "}", segment);
    }
  }
  std::string url = baseURL_ + path;
  if (queryParams != nullptr && !queryParams->empty()) {
    Params given;
    for (const auto& [name, value] : *queryParams) {
      if (!value.empty()) given.emplace(name, value);
    }
    std::string query = EncodeQuery(given);
    if (!query.empty()) url += "?" + query;
  }
  if (Status valid = CheckRequest(method, url); !valid.ok()) {
    return valid.Wrap(valid.IsSendFailed() ? "request failed" : "creating request");
  }

  HttpRequest request;
  request.method = method;
  request.url = EscapeSpaces(url);
  request.timeout = kExchangeLimit;
  request.max_body_bytes = kMaxAnswerBytes;
  if (!apiKey_.empty()) request.headers.emplace_back("Authorization", "Bearer " + apiKey_);
  if (body.has_value()) {
    request.headers.emplace_back("Content-Type",
                                 contentType.empty() ? "application/json" : contentType);
    request.body = body;
  }
  return doWithRetry(request);
}

// The request holds its body as bytes, so every attempt sends it whole from
// the first byte.
Result<std::string> Client::doWithRetry(HttpRequest& request) {
  for (int attempt = 0;; ++attempt) {
    Result<HttpResponse> sent = transport_->Send(request);
    if (!sent.ok()) return sent.status().Wrap("request failed");
    HttpResponse& response = *sent;
    if (!response.body_status.ok()) return response.body_status.Wrap("reading response");
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    if (response.status == kTooManyRequests && attempt < kLastAttempt) {
      std::chrono::seconds wait = retryDelay(response, attempt);
      err_->Write("Rate limited. Retrying in " + DurationText(wait.count()) + "...\n");
      if (wait.count() > 0) sys_->Sleep(wait);
      continue;
    }
    reportFailedStatus(response);
    return Status::Error("request failed with status " + std::to_string(response.status));
  }
}

void Client::reportFailedStatus(const HttpResponse& response) {
  err_->Write("Error: HTTP " + std::to_string(response.status) + "\n");
  if (response.body.empty()) return;
  err_->Write(err_->IsTerminal() ? output::EscapeControlsForTerminal(response.body) : response.body);
  err_->Write("\n");
}

std::chrono::seconds retryDelay(const HttpResponse& response, int attempt) {
  std::optional<std::string> header = response.Header("Retry-After");
  std::optional<int64_t> seconds = header ? ParseWholeNumber(*header) : std::nullopt;
  if (!seconds) return std::chrono::seconds(int64_t{1} << std::clamp(attempt, 0, 62));
  if (*seconds > kMaxWaitSeconds) return std::chrono::seconds(kMaxWaitSeconds);
  if (*seconds < -kMaxWaitSeconds) return std::chrono::seconds(-kMaxWaitSeconds);
  return std::chrono::seconds(*seconds);
}

}  // namespace zandrel::client
