// Errors as values. Every operation that can fail returns a Status (or a
// Result<T> carrying a value or a Status); nothing is thrown across modules.
// A layer that adds context wraps the cause behind a short lower-case prefix:
// Status::Error("disk full").Wrap("reading config") reads
// "reading config: disk full".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zandrel {

class Status {
 public:
  Status() = default;  // success

  static Status OK() { return Status(); }
  static Status Error(std::string message, int code = 0) {
    Status s;
    s.failed_ = true;
    s.message_ = std::move(message);
    s.code_ = code;
    return s;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }
  // A small machine-readable tag for callers that must tell failures apart
  // (for example "file does not exist"); 0 when none applies.
  int code() const { return code_; }

  // "prefix: message", keeping the code of the cause.
  Status Wrap(std::string_view prefix) const {
    Status s = *this;
    s.message_ = std::string(prefix) + ": " + message_;
    return s;
  }

 private:
  bool failed_ = false;
  int code_ = 0;
  std::string message_;
};

// Codes shared across modules.
enum StatusCode : int {
  kNotFound = 1,      // a file or folder on the path does not exist
  kSendFailed = 2,    // transport: no answer (connection, TLS, time limit, redirects)
  kReadFailed = 3,    // transport: the answer's body could not be read
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}           // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}   // NOLINT: implicit by design

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace zandrel
