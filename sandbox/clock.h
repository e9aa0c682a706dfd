// The sandbox's own time. It runs with the wall clock but can be moved
// forward on request, so that vote deadlines can pass without waiting. All
// platform timestamps are whole seconds in UTC.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel::sandbox {

using TimePoint = std::chrono::sys_seconds;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

class SandboxClock {
 public:
  explicit SandboxClock(WallClock wall);

  TimePoint Now() const;
  void Advance(std::chrono::seconds by) { offset_ += by; }
  void set_offset(std::chrono::seconds offset) { offset_ = offset; }
  std::chrono::seconds offset() const { return offset_; }

 private:
  WallClock wall_;
  std::chrono::seconds offset_{0};
};

// RFC 3339 in UTC, e.g. "2030-01-02T03:04:05Z".
std::string FormatTime(TimePoint time);
// Reads exactly the form FormatTime writes; nullopt for anything else.
std::optional<TimePoint> ParseTime(std::string_view text);

}  // namespace zandrel::sandbox
