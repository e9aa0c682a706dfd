#include "options.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

namespace zandrel::sandbox {
namespace {

struct GoodCase {
  std::vector<std::string> args;
  int port;
  int rate_limit;
  bool log;
  bool help;
};

TEST(ParseCommandLineTest, ReadsOptionsInBothForms) {
  const GoodCase cases[] = {
      {{}, kDefaultPort, 0, false, false},
      {{"--port", "0"}, 0, 0, false, false},
      {{"--port=9000", "--rate-limit", "5"}, 9000, 5, false, false},
      {{"--rate-limit=0", "--log"}, kDefaultPort, 0, true, false},
      {{"-h"}, kDefaultPort, 0, false, true},
      {{"--port", "1", "--help"}, 1, 0, false, true},
  };
  for (const GoodCase& c : cases) {
    const Result<CommandLine> line = ParseCommandLine(c.args);
    ASSERT_OK(line);
    EXPECT_EQ(line->port, c.port);
    EXPECT_EQ(line->rate_limit, c.rate_limit);
    EXPECT_EQ(line->log_requests, c.log);
    EXPECT_EQ(line->help, c.help);
  }
}

TEST(ParseCommandLineTest, RefusesBadInputWithAMessageNamingIt) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "65536"}, "--port must be"},
      {{"--port", "-1"}, "--port must be"},
      {{"--port=80x"}, "\"80x\""},
      {{"--rate-limit", ""}, "--rate-limit must be"},
      {{"--host", "0.0.0.0"}, "unknown option \"--host\""},
      {{"extra"}, "unknown option \"extra\""},
      {{"--log=yes"}, "--log takes no value"},
  };
  for (const auto& [args, message] : cases) {
    const Result<CommandLine> line = ParseCommandLine(args);
    ASSERT_FALSE(line.ok()) << message;
    EXPECT_NE(line.status().message().find(message), std::string::npos) << line.status().message();
  }
}

TEST(HelpTextTest, ExplainsEveryOptionAndSandboxEndpoint) {
  const std::string help = HelpText();
  for (const char* word : {"--port", "--rate-limit", "--log", "--help", "/sandbox/clock", "/claim/", "/checkout/",
                           "listening on http://127.0.0.1:PORT"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace zandrel::sandbox
