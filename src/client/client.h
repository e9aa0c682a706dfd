// The API request client: builds the URL from base URL, path template, path
// parameters and query parameters, adds the bearer key and the body, sends,
// repeats on HTTP 429 (up to three retries) and returns the body of a 2xx
// answer. For any other status it writes "Error: HTTP <status>" and the body
// to standard error and returns an error.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/status.h"
#include "platform/streams.h"
#include "platform/system.h"
#include "transport/transport.h"

namespace zandrel::client {

using Params = std::map<std::string, std::string>;

class Client {
 public:
  // Removes every trailing "/" from baseURL. An empty apiKey sends no
  // Authorization header. `sys` provides the sleep between retries.
  static Client New(std::string baseURL, std::string apiKey, Transport& transport,
                    System& sys, OutputStream& err);

  Result<std::string> Request(const std::string& method, const std::string& pathTemplate,
                              const Params* pathParams, const Params* queryParams,
                              const std::string& contentType,
                              const std::optional<std::string>& body);

  const std::string& baseURL() const { return baseURL_; }

 private:
  Client(std::string baseURL, std::string apiKey, Transport& transport, System& sys,
         OutputStream& err);
  Result<std::string> doWithRetry(HttpRequest& request);

  std::string baseURL_;
  std::string apiKey_;
  Transport* transport_;
  System* sys_;
  OutputStream* err_;
};

// Exposed for tests.
std::string EscapePathSegment(std::string_view value);
std::string EncodeQuery(const Params& params);  // sorted names, empty values kept
std::string DurationText(int64_t seconds);

}  // namespace zandrel::client
