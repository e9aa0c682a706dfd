// The real Env on POSIX systems: the process environment, the account
// database for a missing HOME, the local zone from the C library, and
// programs started with posix_spawn in a process group of their own.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/path.h"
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

// The program's environment as "NAME=value" texts: the passed variables
// this process has, then the set ones.
std::vector<std::string> ChildEnvironment(const ProgramRun& run, const std::string& home) {
  std::vector<std::string> result;
  for (const std::string& name : run.pass_env) {
    if (const char* value = std::getenv(name.c_str())) result.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : run.set_env) result.push_back(name + "=" + value);
  if (!home.empty()) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "APPDATA"}) {
      result.push_back(std::string(name) + "=" + home);
    }
  }
  return result;
}

// A new empty folder for a program's home, removed with everything in it
// when this goes; "" when none was asked for.
class TemporaryHome {
 public:
  explicit TemporaryHome(bool wanted) {
    if (!wanted) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zandrel-run.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    failed_ = path_.empty();
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  ~TemporaryHome() {
    std::error_code ignored;
    // Links inside are removed, never followed.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool failed_ = false;
};

// Reads what is in the pipe now, keeping at most kMaxProgramOutput bytes.
void Drain(int fd, std::string& out) {
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) out.append(buffer, std::min(static_cast<size_t>(got), kMaxProgramOutput - out.size()));
  }
}

// Kills the program's whole process group, then reaps the program.
void KillGroupAndReap(pid_t pid, int& status) {
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Env::RunProgram once SIGCHLD has its default disposition.
Result<ProgramExit> RunInGroup(const ProgramRun& run) {
  TemporaryHome home(run.empty_home);
  if (home.failed()) return Status::Error("make a home folder: " + std::string(std::strerror(errno)));
  std::vector<std::string> argv_texts{run.path};
  argv_texts.insert(argv_texts.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_texts = ChildEnvironment(run, home.path());
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return Status::Error("pipe: " + std::string(std::strerror(errno)));
  ::fcntl(output[0], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Whatever else this process holds open stays here.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(&attributes, &signals);
  for (int signal : {SIGCHLD, SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&signals, signal);
  ::posix_spawnattr_setsigdefault(&attributes, &signals);
  ::posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, run.path.c_str(), &actions, &attributes, argv.data(),
                                  envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(output[1]);
  if (error != 0) {
    ::close(output[0]);
    return Status::Error("start " + run.path + ": " + std::strerror(error));
  }

  // Polled rather than waited with an alarm, so no signal handler of the
  // process is disturbed; the program normally ends within milliseconds.
  // The end is seen without reaping, so that the group is killed while
  // its number cannot yet belong to anything else.
  const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
  ProgramExit exit;
  int status = 0;
  while (true) {
    Drain(output[0], exit.out);
    siginfo_t info{};
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited < 0 && errno != EINTR) {
      const std::string reason = std::strerror(errno);
      KillGroupAndReap(pid, status);
      ::close(output[0]);
      return Status::Error("wait: " + reason);
    }
    if (waited == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      KillGroupAndReap(pid, status);
      ::close(output[0]);
      return Status::Error("it did not finish within " +
                           std::to_string(run.time_limit.count()) + " milliseconds");
    }
    struct timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  KillGroupAndReap(pid, status);
  Drain(output[0], exit.out);
  ::close(output[0]);
  if (!WIFEXITED(status)) return Status::Error("it was ended by signal " + std::to_string(WTERMSIG(status)));
  exit.status = WEXITSTATUS(status);
  return exit;
}

}  // namespace

std::optional<std::string> PlatformEnv::GetEnv(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string PlatformEnv::HomeDir() const {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  return HomeFromPasswordDatabase();
}

std::string Env::UserConfigDir() const {
#ifdef __APPLE__
  return fs::Join(HomeDir(), "Library/Application Support");
#else
  return fs::XdgUserConfigDir(GetEnv("XDG_CONFIG_HOME").value_or(""), HomeDir());
#endif
}

LocalTime PlatformEnv::Now() const {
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

void PlatformEnv::Sleep(std::chrono::seconds duration) {
  if (duration.count() <= 0) return;
  struct timespec remaining{static_cast<time_t>(duration.count()), 0};
  // An interrupting signal leaves the rest of the wait in `remaining`.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

Result<ProgramExit> PlatformEnv::RunProgram(const ProgramRun& run) {
  // With SIGCHLD ignored (some supervisors start programs so) the kernel
  // reaps the child itself and no wait could see it end; the default holds
  // for the run and the old disposition comes back afterwards.
  struct sigaction default_action {};
  struct sigaction saved {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGCHLD, &default_action, &saved);
  Result<ProgramExit> result = RunInGroup(run);
  ::sigaction(SIGCHLD, &saved, nullptr);
  return result;
}

std::unique_ptr<Env> NewPlatformEnv() { return std::make_unique<PlatformEnv>(); }

}  // namespace zandrel
