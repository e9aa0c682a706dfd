/*
 * Implements System with libc calls. The class keeps no state: each call reads the environment,
 * account database or clock afresh, so later changes to a variable are seen. HomeDir uses HOME
 * first and the account database second.
 */
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/system.h"

namespace zandrel {
namespace {

// The account database's home folder for the current user; "" when unknown.
std::string HomeFromPasswordDatabase() {
  // sysconf gives -1 when there is no fixed limit; the buffer then starts at 16384 bytes.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (true) {
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach 1 MiB, after which
    // the lookup gives up.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return "";
    // pw_dir points into `buffer`, so it is copied into the returned string before the buffer
    // goes.
    return found->pw_dir;
  }
}

class PosixSystem : public System {
 public:
  std::optional<std::string> GetEnv(std::string_view name) const override {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::string HomeDir() const override {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    return HomeFromPasswordDatabase();
  }

  LocalTime Now() const override {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalTime result;
    result.unix_nanos = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    struct tm local;
    // If the conversion fails, the offset stays 0.
    if (::localtime_r(&now.tv_sec, &local) != nullptr) {
      result.utc_offset_seconds = static_cast<int32_t>(local.tm_gmtoff);
    }
    return result;
  }

  void Sleep(std::chrono::seconds duration) override {
    if (duration.count() <= 0) return;
    struct timespec remaining{static_cast<time_t>(duration.count()), 0};
    // An interrupting signal leaves the rest of the wait in `remaining`.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

System& RealSystem() {
  static PosixSystem* const system = new PosixSystem();
  return *system;
}

}  // namespace zandrel
