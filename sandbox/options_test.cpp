/*
 * Checks the option table from three sides: what the parser makes of arguments, what the help says
 * and what the README lists. Tests with fixed cases pin down values and messages, while those that
 * loop over Options() and Endpoints() cover a new row without being edited, though the README then
 * needs a row for it too. No sandbox is started; ParseCommandLine and HelpText are called
 * directly, and the tests share nothing but the static tables.
 */
#include "http/endpoints.h"
#include "options.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zandrel::sandbox {
namespace {

// Each row states all four expected fields, in this order, so that a case also checks that the
// options it leaves out keep their defaults.
struct GoodCase {
  std::vector<std::string> args;
  int port;
  int rate_limit;
  bool log;
  bool help;
};

// The last row shows that --help does not end the parse: the port given before it is still stored.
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
    // Stops the test on a failed parse, before the lines below read a value that is not there.
    ASSERT_OK(line);
    EXPECT_EQ(line->port, c.port);
    EXPECT_EQ(line->rate_limit, c.rate_limit);
    EXPECT_EQ(line->log_requests, c.log);
    EXPECT_EQ(line->help, c.help);
  }
}

TEST(ParseCommandLineTest, ReadsFilesAndAutoClaim) {
  const Result<CommandLine> line = ParseCommandLine(
      {"--data", "state.db", "--seed=fixture.json", "--journal", "requests.jsonl", "--auto-claim"});
  ASSERT_TRUE(line.ok()) << line.status().message();
  EXPECT_EQ(line->data_file, "state.db");
  EXPECT_EQ(line->seed_file, "fixture.json");
  EXPECT_EQ(line->journal_file, "requests.jsonl");
  EXPECT_TRUE(line->auto_claim);
  // An empty command line shows the defaults. For main an empty file name means that the option
  // was not given.
  const Result<CommandLine> plain = ParseCommandLine({});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->data_file, "");
  EXPECT_FALSE(plain->auto_claim);
}

TEST(ParseCommandLineTest, ReadsStartTimeAndRandomSeed) {
  // The random seed is 2^64 - 1, the largest value its field holds, so reading it through a signed
  // type would fail here.
  const Result<CommandLine> line =
      ParseCommandLine({"--start-time", "2031-05-06T07:08:09Z", "--random-seed=18446744073709551615"});
  ASSERT_OK(line);
  ASSERT_TRUE(line->start_time.has_value());
  EXPECT_EQ(FormatTime(*line->start_time), "2031-05-06T07:08:09Z");
  EXPECT_EQ(line->random_seed, 18446744073709551615u);
  const Result<CommandLine> plain = ParseCommandLine({});
  ASSERT_OK(plain);
  // No start time is kept apart from every real one, 1970-01-01T00:00:00Z included, which is why
  // the field is an optional and not a time with a default.
  EXPECT_FALSE(plain->start_time.has_value());
  EXPECT_EQ(plain->random_seed, 0u);
}

// The expected text only has to occur somewhere in the message, so a case may give just the part
// that matters to it.
TEST(ParseCommandLineTest, RefusesBadInputWithAMessageNamingIt) {
  // 65536 is one above the highest port. "-1" after --port shows that an argument with a dash is
  // taken as the value and refused for its range, not as an unknown option. An empty value after
  // --rate-limit counts as given, so it is refused as a number and not reported as missing.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "65536"}, "--port must be"},
      {{"--port", "-1"}, "--port must be"},
      {{"--port=80x"}, "\"80x\""},
      {{"--rate-limit", ""}, "--rate-limit must be"},
      {{"--host", "0.0.0.0"}, "unknown option \"--host\""},
      {{"extra"}, "unknown option \"extra\""},
      {{"--log=yes"}, "--log takes no value"},
      {{"--auto-claim=1"}, "--auto-claim takes no value"},
      {{"--data"}, "--data needs a value"},
      {{"--seed="}, "--seed needs a file name"},
      {{"--start-time", "2031-05-06"}, "--start-time must be a time from 1970-01-01T00:00:00Z to 9998-12-31T23:59:59Z"},
      {{"--start-time=9999-01-01T00:00:00Z"}, "--start-time must be a time"},
      {{"--random-seed", "-1"}, "--random-seed must be a whole number from 0 to 18446744073709551615"},
  };
  for (const auto& [args, message] : cases) {
    const Result<CommandLine> line = ParseCommandLine(args);
    ASSERT_FALSE(line.ok()) << message;
    EXPECT_NE(line.status().message().find(message), std::string::npos) << line.status().message();
  }
}

TEST(HelpTextTest, ExplainsEveryOptionAndSandboxEndpoint) {
  const std::string help = HelpText();
  for (const OptionSpec& option : Options()) {
    const std::string names = (option.shorthand.empty() ? "" : option.shorthand + ", ") + option.name +
                              (option.value.empty() ? "" : " " + option.value);
    // The blanks around the names show that the padding neither cuts a name nor lets it run into
    // the text beside it.
    EXPECT_NE(help.find("  " + names + " "), std::string::npos) << names;
    // Looks only for the start of the text, up to the first blank from position 20 on, because the
    // help breaks longer texts over several lines. For --port that is "port to listen on
    // (default".
    EXPECT_NE(help.find(option.text.substr(0, option.text.find(' ', 20))), std::string::npos) << names;
  }
  for (const Endpoint& endpoint : Endpoints()) {
    if (endpoint.kind == EndpointKind::kPlatform) continue;
    EXPECT_NE(help.find("  " + endpoint.method + " " + endpoint.path + " "), std::string::npos) << endpoint.path;
  }
  // The line breaks on both sides show that the announcement stands on a line of its own, indented
  // as a literal.
  EXPECT_NE(help.find("\n  listening on http://127.0.0.1:PORT\n"), std::string::npos);
  EXPECT_NE(help.find("\"Content-Type: application/json\""), std::string::npos);
  EXPECT_NE(help.find("zandrel-sandbox(1)"), std::string::npos);
  EXPECT_EQ(help.find(" sandbox/README.md"), std::string::npos) << "a path in the source tree";
}

// A value each kind of option takes, and what it leaves in the field.
struct Sample {
  std::string value;
  std::string stored;
};

// Serves twice for each option: with a fresh CommandLine only the value is used, and with the
// parsed one `stored` shows what arrived in the field. "7" suits file names and both kinds of
// number, and is no field's default, so a field left untouched would be noticed. Switches have no
// sample: std::get would throw for them, so the caller deals with them first.
Sample SampleOf(const OptionSpec& option, const CommandLine& line) {
  if (const auto* file = std::get_if<std::string CommandLine::*>(&option.target)) return {"7", line.*(*file)};
  if (const auto* sequence = std::get_if<std::uint64_t CommandLine::*>(&option.target)) {
    return {"7", std::to_string(line.*(*sequence))};
  }
  if (const auto* time = std::get_if<std::optional<TimePoint> CommandLine::*>(&option.target)) {
    return {"2030-01-02T03:04:05Z", (line.*(*time)).has_value() ? FormatTime(*(line.*(*time))) : "none"};
  }
  return {"7", std::to_string(line.*(std::get<WholeNumber>(option.target).field))};
}

// Every row of the table is an option the parser takes, in both forms where
// it has a value.
TEST(ParseCommandLineTest, TakesEveryOptionOfTheTable) {
  for (const OptionSpec& option : Options()) {
    // An empty value name has to go with a bool target. If a row broke that rule, the std::get
    // below would throw and fail the test.
    if (option.value.empty()) {
      std::vector<std::string> forms = {option.name};
      if (!option.shorthand.empty()) forms.push_back(option.shorthand);
      for (const std::string& form : forms) {
        const Result<CommandLine> line = ParseCommandLine({form});
        ASSERT_TRUE(line.ok()) << form << ": " << line.status().message();
        EXPECT_TRUE((*line).*(std::get<bool CommandLine::*>(option.target))) << form;
      }
      continue;
    }
    const std::string value = SampleOf(option, CommandLine()).value;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{option.name, value}, {option.name + "=" + value}}) {
      const Result<CommandLine> line = ParseCommandLine(args);
      ASSERT_TRUE(line.ok()) << args[0] << ": " << line.status().message();
      EXPECT_EQ(SampleOf(option, *line).stored, value) << args[0];
    }
  }
}

// The README's tables of options and endpoints, written by hand, name every
// option and every request besides the platform's.
TEST(ReadmeTest, ListsEveryOptionAndSandboxEndpoint) {
  // The macro has to be a string literal, as it is joined to the rest of the path at compile time.
  std::ifstream file(ZANDREL_SANDBOX_EXAMPLES "/../README.md");
  std::ostringstream readme;
  readme << file.rdbuf();
  // A README that cannot be opened leaves the text empty; stopping here reports that once instead
  // of once per row.
  ASSERT_FALSE(readme.str().empty());
  for (const OptionSpec& option : Options()) {
    // For --help this gives "| `-h`, `--help". The closing backtick is left out, as the value's
    // name may follow inside the same code span.
    const std::string row = "| `" + (option.shorthand.empty() ? "" : option.shorthand + "`, `") + option.name;
    EXPECT_NE(readme.str().find(row), std::string::npos) << row;
  }
  for (const Endpoint& endpoint : Endpoints()) {
    if (endpoint.kind == EndpointKind::kPlatform) continue;
    const std::string row = "| `" + endpoint.method + " " + endpoint.path + "` |";
    EXPECT_NE(readme.str().find(row), std::string::npos) << row;
  }
}

TEST(HelpTextTest, ListsEveryOptionOfTheTableOnceWithItsValue) {
  const std::string help = HelpText();
  for (const OptionSpec& option : Options()) {
    const std::string head = option.name + (option.value.empty() ? "" : " " + option.value);
    // Equal first and last positions mean at most one row with this head. The two blanks keep
    // mentions within sentences from counting. The row of --help starts with "-h, ", so there both
    // searches find nothing and agree; the next check, without the blanks, makes sure the name is
    // present at all.
    EXPECT_EQ(help.find("  " + head), help.rfind("  " + head)) << head;
    EXPECT_NE(help.find(head), std::string::npos) << head;
  }
  std::size_t start = 0;
  // Measures each line without its line break. The help ends with a line break, so no last line
  // goes unmeasured.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 78u) << help.substr(start, end - start);
  }
}

}  // namespace
}  // namespace zandrel::sandbox
