// The real Env on POSIX systems: the process environment, the account
// database for a missing HOME, the local zone from the C library, and
// programs started with posix_spawn.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform_env.h"

extern char** environ;

namespace zandrel {
namespace {

// The account database's home folder for the current user; "" when unknown.
std::string HomeFromPasswordDatabase() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (true) {
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return "";
    return found->pw_dir;
  }
}

// The environment of this process with `run`'s changes, as "NAME=value" texts.
std::vector<std::string> ChildEnvironment(const ProgramRun& run) {
  std::vector<std::string> result;
  auto changed = [&run](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& unset : run.unset_env) {
      if (name == unset) return true;
    }
    for (const auto& [set, value] : run.set_env) {
      if (name == set) return true;
    }
    return false;
  };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!changed(*entry)) result.emplace_back(*entry);
  }
  for (const auto& [name, value] : run.set_env) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class PosixEnv : public PlatformEnvBase {
 public:
  using PlatformEnvBase::PlatformEnvBase;

  std::optional<std::string> GetEnv(std::string_view name) const override {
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

  Result<int> RunProgram(const ProgramRun& run) override {
    std::vector<std::string> argv_texts{run.path};
    argv_texts.insert(argv_texts.end(), run.args.begin(), run.args.end());
    std::vector<std::string> env_texts = ChildEnvironment(run);
    std::vector<char*> argv = Pointers(argv_texts);
    std::vector<char*> envp = Pointers(env_texts);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) {
      ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, run.path.c_str(), &actions, nullptr, argv.data(),
                                    envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return Status::Error("start " + run.path + ": " + std::strerror(error));

    // Polled rather than waited with an alarm, so no signal handler of the
    // process is disturbed; the program normally ends within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    int status = 0;
    while (true) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return Status::Error("wait: " + std::string(std::strerror(errno)));
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return Status::Error("it did not finish within " +
                             std::to_string(run.time_limit.count()) + " milliseconds");
      }
      struct timespec pause{0, 5'000'000};
      ::nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return Status::Error("it was ended by signal " + std::to_string(WTERMSIG(status)));
  }
};

}  // namespace

std::unique_ptr<Env> NewPlatformEnv(std::string user_agent) {
  return std::make_unique<PosixEnv>(std::move(user_agent));
}

}  // namespace zandrel
