/*
 * Derives sandbox time from the injected wall clock, cut to whole seconds, plus an offset, and
 * writes such times as UTC text.
 */
#include "clock.h"

#include <cstdio>
#include <utility>

namespace zandrel::sandbox {

SandboxClock::SandboxClock(WallClock wall) : wall_(std::move(wall)) {}

TimePoint SandboxClock::Now() const {
  return std::chrono::floor<std::chrono::seconds>(wall_()) + offset_;
}

std::string FormatTime(TimePoint time) {
  using namespace std::chrono;
  // Flooring to the day keeps the remainder between 0 and 86399 seconds, even for times before
  // 1970.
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

}  // namespace zandrel::sandbox
