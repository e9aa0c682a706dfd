#include "app/app.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "testing/app_runner.h"
#include "testing/fake_env.h"
#include "testing/test_build.h"

namespace zandrel::app {
namespace {

// A transport whose every send runs out of memory, as a huge answer can.
class ExhaustedTransport : public Transport {
 public:
  Result<HttpResponse> Send(const HttpRequest&) override { throw std::bad_alloc(); }
};

TEST(RunTest, AnAllocationFailureEndsInAnErrorLineAndStatusOne) {
  testing::FakeEnv env;
  env.env["ZANDREL_API_KEY"] = "k";
  commands::Context ctx{env, [] { return std::make_unique<ExhaustedTransport>(); },
                        testing::TestBuild()};
  StringOutputStream out;
  StringOutputStream err;
  IOStreams io{out, err};
  EXPECT_EQ(app::Run({"tasks", "list", "--base-url", "http://127.0.0.1:1"}, io, ctx), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "Error: out of memory\n");
}

// The program's completion scripts run each request with the update check
// off, and PowerShell puts the variable back afterwards (tests/completion.sh
// watches the requests of bash, zsh and fish in real shells).
TEST(RunTest, CompletionRequestsSkipTheUpdateCheck) {
  struct Case {
    const char* shell;
    std::string part;
  };
  const std::string reason =
      "# A TAB press must not wait for the update check nor show its notice.\n";
  for (const Case& c : std::vector<Case>{
           {"bash", "    " + reason + "    local answer\n    answer=$(NO_UPDATE_CHECK=true \"${typed[0]}\" __complete "},
           {"zsh", "  " + reason + "  answer=$(NO_UPDATE_CHECK=true \"$program\" __complete "},
           {"fish", "    " + reason + "    set -l answer (NO_UPDATE_CHECK=true $program __complete "},
           {"powershell", "    " + reason +
                              "    $previousNoUpdateCheck = $env:NO_UPDATE_CHECK\n"
                              "    $env:NO_UPDATE_CHECK = 'true'\n    try {\n"
                              "        $answer = @(& $program __complete @typed 2>$null)\n"
                              "    } finally {\n"
                              "        $env:NO_UPDATE_CHECK = $previousNoUpdateCheck\n    }\n"}}) {
    testing::AppRunner runner;
    const testing::RunResult run = runner.Run({"completion", c.shell});
    ASSERT_EQ(run.status, 0) << c.shell;
    EXPECT_NE(run.out.find(c.part), std::string::npos) << c.shell;
  }
}

}  // namespace
}  // namespace zandrel::app
