// The HTTP statuses the sandbox answers with, and its failures: a refusal
// inside the sandbox is an Outcome carrying the HTTP status to send, so a
// rule check deep in the World decides the answer's status in one place.
#pragma once

#include <string>
#include <utility>

#include "base/status.h"

namespace zandrel::sandbox {

enum HttpStatus : int {
  kHttpOk = 200,
  kHttpCreated = 201,
  kHttpBadRequest = 400,
  kHttpUnauthorized = 401,
  kHttpForbidden = 403,
  kHttpNotFound = 404,
  kHttpMethodNotAllowed = 405,
  kHttpConflict = 409,
  kHttpPayloadTooLarge = 413,
  kHttpUnsupportedMediaType = 415,
  kHttpUnprocessable = 422,
  kHttpTooManyRequests = 429,
  kHttpInternalError = 500,
  kHttpServiceUnavailable = 503,
};

// Success, or a failure with the HTTP status to answer it with. A failure
// that is no refusal (the data file, a start-up option) answers 500 should
// it ever reach a client.
class Outcome {
 public:
  Outcome() = default;  // success
  // A failure of the program's library keeps its message.
  Outcome(const zandrel::Status& status)  // NOLINT: implicit by design
      : http_status_(status.ok() ? 0 : kHttpInternalError), message_(status.message()) {}
  static Outcome OK() { return Outcome(); }
  static Outcome Error(std::string message, int http_status = kHttpInternalError) {
    Outcome s;
    s.http_status_ = http_status;
    s.message_ = std::move(message);
    return s;
  }

  bool ok() const { return http_status_ == 0; }
  // The status to answer with; 0 for success.
  int code() const { return http_status_; }
  const std::string& message() const { return message_; }

 private:
  int http_status_ = 0;
  std::string message_;
};

template <typename T>
using Result = zandrel::Result<T, Outcome>;

}  // namespace zandrel::sandbox
