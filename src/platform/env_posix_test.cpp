// The real Env on POSIX, read without changing this process's environment:
// variables and the zone are compared with what the C library reports, and
// programs are run with an environment of their own.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/env.h"

namespace zandrel {
namespace {

TEST(PosixEnvTest, ReadsTheProcessEnvironment) {
  auto env = NewPlatformEnv("zandrel/test");
  EXPECT_EQ(env->GetEnv("ZANDREL_VARIABLE_THAT_NO_ONE_SETS"), std::nullopt);
  EXPECT_EQ(GetEnvOrEmpty(*env, "ZANDREL_VARIABLE_THAT_NO_ONE_SETS"), "");
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(env->GetEnv("PATH"), std::optional<std::string>(path));
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') EXPECT_EQ(env->HomeDir(), home);
}

TEST(PosixEnvTest, NowCarriesTheLocalZoneOffset) {
  auto env = NewPlatformEnv("zandrel/test");
  LocalTime now = env->Now();
  const time_t seconds = static_cast<time_t>(now.unix_nanos / 1'000'000'000);
  struct tm local;
  ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
  EXPECT_EQ(now.utc_offset_seconds, local.tm_gmtoff);
  EXPECT_LE(std::abs(static_cast<int64_t>(seconds) - static_cast<int64_t>(std::time(nullptr))), 5);
}

TEST(PosixEnvTest, RunsAProgramWithItsOwnEnvironment) {
  auto env = NewPlatformEnv("zandrel/test");
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::pair<std::string, std::string>> set_env;
    std::vector<std::string> unset_env;
    int want_status;
  };
  const Case cases[] = {
      {"exit status comes back", "exit 7", {}, {}, 7},
      {"set variable is seen", R"(test "$ZANDREL_SET" = "on")", {{"ZANDREL_SET", "on"}}, {}, 0},
      {"unset variable is gone", R"(test -z "${HOME+set}")", {}, {"HOME"}, 0},
      {"other variables stay", R"(test -n "${PATH+set}")", {}, {"ZANDREL_SET"}, 0},
      {"output goes nowhere", "echo noise; echo more >&2", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.path = "/bin/sh";
    run.args = {"-c", c.script};
    run.set_env = c.set_env;
    run.unset_env = c.unset_env;
    auto status = env->RunProgram(run);
    ASSERT_TRUE(status.ok()) << status.status().message();
    EXPECT_EQ(*status, c.want_status);
  }
}

TEST(PosixEnvTest, ProgramsThatCannotRunFail) {
  auto env = NewPlatformEnv("zandrel/test");
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {{}, "/nonexistent/program", "start /nonexistent/program: No such file or directory"},
      {{"-c", "kill -9 $$"}, "/bin/sh", "it was ended by signal 9"},
      {{"-c", "sleep 30"}, "/bin/sh", "it did not finish within 300 milliseconds"},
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
