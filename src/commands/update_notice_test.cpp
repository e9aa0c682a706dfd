// Where the update notice appears in a run of the whole program: after the
// command line has been accepted, before the required-flag test and the
// handler, and never for update, version, configure and help.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "testing/fake_env.h"
#include "testing/app_runner.h"

namespace zandrel::commands {
namespace {

using testing::RealEnv;

const std::string kNotice =
    "\nA new version is available: 1.0.0 \xE2\x86\x92 1.1.0\n"
    "Run `zandrel update` to update.\n\n";

// `update` itself asks the unreachable server; the transport's message carries
// the milliseconds the attempt took, which differ between two runs.
std::string WithoutTimings(const std::string& text) {
  static const std::regex kElapsed("after [0-9]+ ms");
  return std::regex_replace(text, kElapsed, "after N ms");
}

struct HookCase {
  std::vector<std::string> args;
  bool want_notice;
};

TEST(UpdateNoticeHook, RunsAfterTheCommandLineIsAcceptedAndBeforeEverythingElse) {
  const HookCase cases[] = {
      {{"products", "list"}, true},           // before the handler's error
      {{"tasks", "create"}, true},            // before the missing-required-flag error
      {{"completion", "bash"}, true},         // before the script on standard output
      {{"tasks", "list", "extra"}, true},     // extra words are no argument error here
      {{"products", "update", "p1"}, false},  // its own name is "update"
      {{"update"}, false},
      {{"version"}, false},
      {{"configure"}, false},
      {{"help"}, false},
      {{"help", "products"}, false},
      {{"products", "list", "--bogus"}, false},  // flag error
      {{"tasks", "get"}, false},                 // argument-count error
      {{"tasks", "get", "a", "b"}, false},
      {{"products", "list", "--help"}, false},  // help screens
      {{"products"}, false},
      {{}, false},
      {{"nosuch"}, false},  // unknown command
  };
  for (const HookCase& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("zandrel" + line);
    testing::AppRunner runner;
    // A fresh cache decides without asking the server; nothing listens on the
    // discard port should the program ask anyway.
    runner.build.download_base_url = "http://127.0.0.1:9";
    ASSERT_TRUE(RealEnv().MakeDirs(runner.ConfigDir(), 0755).ok());
    ASSERT_TRUE(RealEnv().WriteFile(runner.ConfigDir() + "/update-check.json",
                              R"({"last_check":"2026-01-01T00:00:00Z","latest_version":"1.1.0"})",
                              0644)
                    .ok());

    testing::RunResult with_check = runner.Run(c.args);
    runner.env.env["NO_UPDATE_CHECK"] = "true";
    testing::RunResult without_check = runner.Run(c.args);

    EXPECT_EQ(WithoutTimings(with_check.err),
              (c.want_notice ? kNotice : "") + WithoutTimings(without_check.err));
    EXPECT_EQ(with_check.out, without_check.out);
    EXPECT_EQ(with_check.status, without_check.status);
  }
}

}  // namespace
}  // namespace zandrel::commands
