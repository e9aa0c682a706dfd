// The sandbox's own time. It runs with the wall clock, or stands at a
// given start time (--start-time) so that runs can be compared byte for
// byte, and is moved forward on request, so that vote deadlines can pass
// without waiting. All platform timestamps are whole seconds in UTC, with a
// four-digit year: the time never passes kLatestTime, so that a deadline
// up to a year ahead can still be written.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/outcome.h"

namespace zandrel::sandbox {

using TimePoint = std::chrono::sys_seconds;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr TimePoint kLatestTime{std::chrono::sys_days{std::chrono::year{9998} / std::chrono::December / 31} +
                                       std::chrono::hours{23} + std::chrono::minutes{59} + std::chrono::seconds{59}};

class SandboxClock {
 public:
  // Without `start` the time runs with `wall`; with it, it stands there.
  SandboxClock(WallClock wall, std::optional<TimePoint> start);

  // Stops at kLatestTime: a wall clock running on from there moves it no further.
  TimePoint Now() const { return std::min(Base() + offset_, kLatestTime); }
  // Moves the time forward to `time`; 400 past kLatestTime, 422 backward.
  Outcome MoveTo(TimePoint time);
  // Whether `offset` could have been made by moves: from 0 to the span
  // between 1970 and kLatestTime.
  bool Allows(std::chrono::seconds offset) const;
  void set_offset(std::chrono::seconds offset) { offset_ = offset; }
  std::chrono::seconds offset() const { return offset_; }

 private:
  TimePoint Base() const;

  WallClock wall_;
  std::optional<TimePoint> start_;
  std::chrono::seconds offset_{0};
};

// RFC 3339 in UTC, e.g. "2030-01-02T03:04:05Z".
std::string FormatTime(TimePoint time);
// Reads exactly the form FormatTime writes; nullopt for anything else.
std::optional<TimePoint> ParseTime(std::string_view text);

}  // namespace zandrel::sandbox
