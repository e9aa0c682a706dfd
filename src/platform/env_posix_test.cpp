// The real Env on POSIX, read without changing this process's environment:
// variables and the zone are compared with what the C library reports, and
// programs are run with an environment of their own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/env.h"

namespace zandrel {
namespace {

// Each test makes its own Env with NewPlatformEnv and checks it from outside. Reads of variables,
// home folder and clock are compared with the C library's answers in the same process. Runs go
// through RunProgram, mostly as small /bin/sh scripts that test their own surroundings and report
// through exit status and standard output. A result that is not ok() means the run itself failed,
// while a nonzero exit status is still a normal result, so the tests check ok() before reading the
// rest.
TEST(PosixEnvTest, ReadsTheProcessEnvironment) {
  auto env = NewPlatformEnv();
  EXPECT_EQ(env->GetEnv("ZANDREL_VARIABLE_THAT_NO_ONE_SETS"), std::nullopt);
  EXPECT_EQ(GetEnvOrEmpty(*env, "ZANDREL_VARIABLE_THAT_NO_ONE_SETS"), "");
  const char* path = std::getenv("PATH");
  // Without PATH there is nothing to compare, and building a string from a null pointer in the
  // next check would be undefined.
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(env->GetEnv("PATH"), std::optional<std::string>(path));
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, HomeDir falls back to the account database, so the two agree only
  // for a non-empty value.
  if (home != nullptr && *home != '\0') EXPECT_EQ(env->HomeDir(), home);
}

TEST(PosixEnvTest, NowCarriesTheLocalZoneOffset) {
  auto env = NewPlatformEnv();
  LocalTime now = env->Now();
  // The offset is looked up for the very second Now returned, so a zone change between the two
  // calls cannot make them differ.
  const time_t seconds = static_cast<time_t>(now.unix_nanos / 1'000'000'000);
  struct tm local;
  ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
  EXPECT_EQ(now.utc_offset_seconds, local.tm_gmtoff);
  EXPECT_LE(std::abs(static_cast<int64_t>(seconds) - static_cast<int64_t>(std::time(nullptr))), 5);
}

TEST(PosixEnvTest, RunsAProgramWithItsOwnEnvironment) {
  auto env = NewPlatformEnv();
  // A descriptor this process holds open and would let a child inherit.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 exist in the child anyway, so a lower number would prove nothing; this also
  // catches a failed open, which gives -1.
  ASSERT_GE(inheritable, 3);
  const std::string fd = std::to_string(inheritable);
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> pass_env;
    std::vector<std::pair<std::string, std::string>> set_env;
    int want_status;
    std::string want_out;
  };
  // Scripts using only shell built-ins need no PATH; head is a separate program, so its case
  // passes PATH. That case writes 10000 bytes and expects the first 4096: Drain goes on reading
  // past the limit but appends nothing more, so the writer is not blocked by a full pipe.
  const Case cases[] = {
      {"exit status comes back", "exit 7", {}, {}, 7, ""},
      {"set variable is seen", R"(test "$ZANDREL_SET" = "on")", {}, {{"ZANDREL_SET", "on"}}, 0, ""},
      {"variables not passed are gone", R"(test -z "${HOME+set}${USER+set}")", {"PATH"}, {}, 0, ""},
      {"passed variables stay", R"(test "$PATH" = ")" + std::string(std::getenv("PATH")) + "\"",
       {"PATH"}, {}, 0, ""},
      {"standard output comes back, standard error goes nowhere", "echo noise; echo more >&2", {},
       {}, 0, "noise\n"},
      {"standard output is cut", "head -c 10000 /dev/zero", {"PATH"}, {}, 0, std::string(4096, '\0')},
      {"no other descriptor is inherited", "test ! -e /proc/$$/fd/" + fd, {}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.path = "/bin/sh";
    run.args = {"-c", c.script};
    run.pass_env = c.pass_env;
    run.set_env = c.set_env;
    auto exit = env->RunProgram(run);
    ASSERT_TRUE(exit.ok()) << exit.status().message();
    EXPECT_EQ(exit->status, c.want_status);
    EXPECT_EQ(exit->out, c.want_out);
  }
  ::close(inheritable);
}

TEST(PosixEnvTest, AProgramGetsAnEmptyHomeThatGoesAfterwards) {
  auto env = NewPlatformEnv();
  ProgramRun run;
  run.path = "/bin/sh";
  // The && chain turns any failed check into a nonzero status. The file left behind makes the
  // folder non-empty, so its removal has to be recursive.
  run.args = {"-c", R"sh(test -z "$(ls -A "$HOME")" && test "$XDG_CONFIG_HOME" = "$HOME" &&
                          test "$APPDATA" = "$HOME" && touch "$HOME/left" && echo "$HOME")sh"};
  run.pass_env = {"PATH"};
  run.empty_home = true;
  auto exit = env->RunProgram(run);
  ASSERT_TRUE(exit.ok()) << exit.status().message();
  ASSERT_EQ(exit->status, 0);
  const std::string home = exit->out.substr(0, exit->out.find('\n'));
  ASSERT_FALSE(home.empty());
  EXPECT_NE(home, std::getenv("HOME"));
  // TemporaryHome is destroyed as RunProgram returns, so the folder is already gone here.
  EXPECT_FALSE(std::filesystem::exists(home));
}

// Whether the process is still running (a zombie waiting for its parent is not).
bool Running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  std::getline(stat, text);
  // The program name stands in parentheses and may itself contain one, so the last one is sought.
  // In "123 (sleep) Z 1" it is at index 10 and the state letter at 12. A process that is gone
  // leaves the text empty, which counts as not running.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(PosixEnvTest, EverythingAProgramStartedEndsWithIt) {
  auto env = NewPlatformEnv();
  ProgramRun run;
  run.path = "/bin/sh";
  // The background job keeps the output open; its number comes first.
  run.args = {"-c", "sleep 60 & echo $!"};
  run.pass_env = {"PATH"};
  // The shell ends at once while sleep still holds the pipe's write end, so a run that waited for
  // end of file would last until the time limit.
  auto exit = env->RunProgram(run);
  ASSERT_TRUE(exit.ok()) << exit.status().message();
  const std::string child = exit->out.substr(0, exit->out.find('\n'));
  ASSERT_FALSE(child.empty());
  // SIGKILL is delivered at once, but the kernel may need a moment to end
  // the process; a bounded wait, not a timed check.
  for (int i = 0; i < 200 && Running(child); ++i) {
    // At most 200 waits of 10 ms, about 2 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(Running(child)) << "process " << child << " outlived the run";
}

TEST(PosixEnvTest, ARunEndsNormallyWhileSigchldIsIgnored) {
  auto env = NewPlatformEnv();
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  ProgramRun run;
  run.path = "/bin/sh";
  run.args = {"-c", "exit 5"};
  auto exit = env->RunProgram(run);
  // Filled by the call that puts the old disposition back, which comes before the assertions
  // because a failing one leaves the test early.
  struct sigaction after {};
  ::sigaction(SIGCHLD, &saved, &after);
  ASSERT_TRUE(exit.ok()) << exit.status().message();
  EXPECT_EQ(exit->status, 5);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the disposition was not restored";
}

TEST(PosixEnvTest, ProgramsThatCannotRunFail) {
  auto env = NewPlatformEnv();
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string want;
  };
  // One case for each way to fail: the spawn itself, an end by signal, and the deadline.
  const Case cases[] = {
      {{}, "/nonexistent/program", "start /nonexistent/program: No such file or directory"},
      {{"-c", "kill -9 $$"}, "/bin/sh", "it was ended by signal 9"},
      {{"-c", "while :; do :; done"}, "/bin/sh", "it did not finish within 300 milliseconds"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.path = c.path;
    run.args = c.args;
    run.time_limit = std::chrono::milliseconds(300);
    auto status = env->RunProgram(run);
    ASSERT_FALSE(status.ok()) << c.want;
    EXPECT_EQ(status.status().message(), c.want);
  }
}

}  // namespace
}  // namespace zandrel
