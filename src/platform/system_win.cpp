// The real System on Windows: environment through the wide-character API so
// that non-ASCII values survive, the home folder from USERPROFILE, and the
// local zone offset from the time-zone rules in force now.
#include <chrono>

#include "platform/system.h"
#include "platform/utf16_win.h"

namespace zandrel {
namespace {

std::optional<std::string> ReadEnvironment(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return std::nullopt;
  const std::wstring wide_name = win::Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A variable set to the empty string also yields 0, with no error set.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return win::Narrow(value);
    }
    value.resize(length);  // `length` includes the terminator here
  }
}

int64_t FileTimeTicks(const FILETIME& time) {
  return (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Seconds east of UTC for the local zone at `utc`, under the zone's rules
// for the current year (the moment asked about is always now).
int32_t LocalOffsetSeconds(const FILETIME& utc) {
  SYSTEMTIME utc_fields;
  SYSTEMTIME local_fields;
  FILETIME utc_milliseconds;
  FILETIME local;
  // Both sides go through SYSTEMTIME, which keeps milliseconds only, so the
  // difference comes out in whole seconds.
  if (!FileTimeToSystemTime(&utc, &utc_fields) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local_fields) ||
      !SystemTimeToFileTime(&utc_fields, &utc_milliseconds) ||
      !SystemTimeToFileTime(&local_fields, &local)) {
    return 0;
  }
  return static_cast<int32_t>((FileTimeTicks(local) - FileTimeTicks(utc_milliseconds)) /
                              10'000'000);
}

class WindowsSystem : public System {
 public:
  std::optional<std::string> GetEnv(std::string_view name) const override {
    return ReadEnvironment(name);
  }

  std::string HomeDir() const override { return ReadEnvironment("USERPROFILE").value_or(""); }

  LocalTime Now() const override {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // FILETIME counts 100 ns ticks since 1601-01-01.
    constexpr int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000LL;
    LocalTime result;
    result.unix_nanos = (FileTimeTicks(now) - kTicksFrom1601To1970) * 100;
    result.utc_offset_seconds = LocalOffsetSeconds(now);
    return result;
  }

  void Sleep(std::chrono::seconds duration) override {
    // ::Sleep takes 32-bit milliseconds; long waits go in slices.
    constexpr int64_t kSliceSeconds = 24 * 60 * 60;
    for (int64_t left = duration.count(); left > 0; left -= kSliceSeconds) {
      const int64_t slice = left < kSliceSeconds ? left : kSliceSeconds;
      ::Sleep(static_cast<DWORD>(slice * 1000));
    }
  }
};

}  // namespace

System& RealSystem() {
  static WindowsSystem system;
  return system;
}

}  // namespace zandrel
