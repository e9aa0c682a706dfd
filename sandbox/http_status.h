// The HTTP statuses the sandbox answers with. Failures inside the sandbox
// are Status values whose code is the HTTP status to send.
#pragma once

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
  kHttpInternalError = 500,
};

}  // namespace zandrel::sandbox
