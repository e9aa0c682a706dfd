/*
 * Keeps sandbox time as a base plus an offset: the base is the fixed start or the running wall
 * clock, and MoveTo changes only the offset, after checking both bounds. FormatTime and ParseTime
 * turn whole-second times into UTC text and back.
 */
#include "domain/clock.h"

#include <cstdio>
#include <utility>

namespace zandrel::sandbox {

SandboxClock::SandboxClock(WallClock wall, std::optional<TimePoint> start)
    : wall_(std::move(wall)), start_(start) {}

TimePoint SandboxClock::Base() const {
  return start_ ? *start_ : std::chrono::floor<std::chrono::seconds>(wall_());
}

Outcome SandboxClock::MoveTo(TimePoint time) {
  if (time > kLatestTime) {
    return Outcome::Error("the sandbox time cannot pass " + FormatTime(kLatestTime), kHttpBadRequest);
  }
  const TimePoint now = Now();
  if (time < now) {
    return Outcome::Error("the sandbox clock only moves forward; it is " + FormatTime(now), kHttpUnprocessable);
  }
  // Only the gap is added, so earlier moves stay counted: from 07:08:09 to 09:08:09 the offset
  // grows by 7200 seconds. Moving to the current time adds 0 and succeeds.
  offset_ += time - now;
  return Outcome::OK();
}

bool SandboxClock::Allows(std::chrono::seconds offset) const {
  return offset.count() >= 0 && offset <= kLatestTime.time_since_epoch();
}

std::string FormatTime(TimePoint time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  return text;
}

std::optional<TimePoint> ParseTime(std::string_view text) {
  using namespace std::chrono;
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int used = 0;
  const std::string copy(text);
  // Without the final Z, sscanf still returns 6 but never reaches %n, so `used` stays 0 and the
  // text is refused. The length test catches one-digit fields, which %2u accepts.
  if (std::sscanf(copy.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ%n", &year, &month, &day, &hour, &minute, &second,
                  &used) != 6 ||
      used != static_cast<int>(copy.size()) || copy.size() != 20) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // The calendar check refuses days such as February 30, which sscanf lets through.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace zandrel::sandbox
