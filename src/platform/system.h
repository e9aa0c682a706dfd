// The operating system as the program sees it: environment variables, the
// home folder, the clock and sleeping. Code takes a System& so that tests
// substitute a fake (fixed environment, settable clock, recorded sleeps);
// only main() uses RealSystem().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// A point in time with the local zone offset in force at that moment.
struct LocalTime {
  int64_t unix_nanos = 0;      // nanoseconds since 1970-01-01T00:00:00Z
  int32_t utc_offset_seconds = 0;
};

class System {
 public:
  virtual ~System() = default;
  // The variable's value; nullopt when it is not set (an empty value is set).
  virtual std::optional<std::string> GetEnv(std::string_view name) const = 0;
  // The user's home folder; empty when it cannot be determined.
  virtual std::string HomeDir() const = 0;
  virtual LocalTime Now() const = 0;
  virtual void Sleep(std::chrono::seconds duration) = 0;
};

System& RealSystem();

// Convenience: the variable's value, or "" when unset.
inline std::string GetEnvOrEmpty(const System& sys, std::string_view name) {
  return sys.GetEnv(name).value_or(std::string());
}

}  // namespace zandrel
