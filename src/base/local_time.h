// A point in time as the local clock shows it: the instant and the zone
// offset in force at that moment. The clock of the Env produces it; the
// update cache stores it as RFC 3339 text.
#pragma once

#include <cstdint>

namespace zandrel {

struct LocalTime {
  int64_t unix_nanos = 0;      // nanoseconds since 1970-01-01T00:00:00Z
  int32_t utc_offset_seconds = 0;
};

}  // namespace zandrel
