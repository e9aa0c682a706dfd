// Errors as values. Every operation that can fail returns a Status (or a
// Result<T> carrying a value or a Status); nothing is thrown across modules.
// A layer that adds context wraps the cause behind a short lower-case prefix:
// Status::Error("disk full").Wrap("reading config") reads
// "reading config: disk full".
#pragma once

#include <memory>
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
  static Status Error(std::string message) { return Status(Kind::kError, std::move(message)); }
  // A file or folder on the path does not exist.
  static Status NotFound(std::string message) {
    return Status(Kind::kNotFound, std::move(message));
  }
  // Transport: no answer arrived (connection, TLS, time limit, redirects).
  static Status SendFailed(std::string message) {
    return Status(Kind::kSendFailed, std::move(message));
  }
  // Transport: the answer's body could not be read.
  static Status ReadFailed(std::string message) {
    return Status(Kind::kReadFailed, std::move(message));
  }
  // A lock stayed with another process for as long as the caller would wait.
  static Status Busy(std::string message) { return Status(Kind::kBusy, std::move(message)); }
  // The other side answered with a refusal: `answer` names it ("HTTP 404")
  // and `body` is the text that came with it, possibly empty. They travel
  // with the error so that whoever reports it shows them above its line;
  // shared, so that wrapping a refusal never copies a large body.
  static Status Refused(std::string message, std::string answer, std::string body) {
    Status s(Kind::kRefused, std::move(message));
    s.refusal_ = std::make_shared<const Refusal>(Refusal{std::move(answer), std::move(body)});
    return s;
  }

  bool ok() const { return kind_ == Kind::kOk; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsSendFailed() const { return kind_ == Kind::kSendFailed; }
  bool IsReadFailed() const { return kind_ == Kind::kReadFailed; }
  bool IsBusy() const { return kind_ == Kind::kBusy; }
  bool IsRefused() const { return kind_ == Kind::kRefused; }
  const std::string& message() const { return message_; }
  // Of a refusal: the answer's name and the text sent with it.
  const std::string& answer() const { return refusal_ ? refusal_->answer : Empty(); }
  const std::string& answer_body() const { return refusal_ ? refusal_->body : Empty(); }

  // "prefix: message", keeping the kind of the cause.
  Status Wrap(std::string_view prefix) const {
    Status s = *this;
    s.message_ = std::string(prefix) + ": " + message_;
    return s;
  }

 private:
  enum class Kind { kOk, kError, kNotFound, kSendFailed, kReadFailed, kBusy, kRefused };
  struct Refusal {
    std::string answer;
    std::string body;
  };
  Status(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  Kind kind_ = Kind::kOk;
  std::string message_;
  std::shared_ptr<const Refusal> refusal_;  // set for a refusal only
};

// A value or the failure that prevented it. `S` is the failure type: Status
// everywhere in the program; a component with its own kinds of failure (the
// sandbox answers each with an HTTP status) brings its own.
template <typename T, typename S = Status>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(S status) : status_(std::move(status)) {}   // NOLINT: implicit by design

  bool ok() const { return status_.ok(); }
  const S& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  S status_;
};

}  // namespace zandrel
