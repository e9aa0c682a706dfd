// RFC 3339 date-times as the update cache stores them: local time with its
// offset, a fraction of up to nine digits with trailing zeros removed, and
// "Z" for a zero offset (2026-03-01T20:23:15.5071234+01:00).
#pragma once

#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/status.h"

namespace zandrel::updater {

// Fails for years outside 0 to 9999.
Result<std::string> FormatRFC3339(const LocalTime& time);
Result<LocalTime> ParseRFC3339(std::string_view text);

}  // namespace zandrel::updater
