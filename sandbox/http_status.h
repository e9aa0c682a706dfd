// The HTTP statuses the sandbox answers with, and its failures: a refusal
// inside the sandbox is a Status carrying the HTTP status to send, so a rule
// check deep in the platform decides the answer's status in one place.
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
  kHttpUnprocessable = 422,
  kHttpTooManyRequests = 429,
};

// Shadows zandrel::Status inside the sandbox's namespace.
class Status {
 public:
  Status() = default;  // success
  static Status OK() { return Status(); }
  static Status Error(std::string message, int http_status) {
    Status s;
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
using Result = zandrel::Result<T, Status>;

}  // namespace zandrel::sandbox
