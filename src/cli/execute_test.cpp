#include "cli/execute.h"

#include <gtest/gtest.h>

#include "cli/test_trees.h"

namespace zandrel::cli {
namespace {

using testing::Journal;
using testing::NewZandrelLikeTree;
using testing::RunCommandLine;
using testing::RunResult;

class ExecuteTest : public ::testing::Test {
 protected:
  Journal journal;
  std::unique_ptr<Command> root = NewZandrelLikeTree(journal);

  RunResult Run(const std::vector<std::string>& args) { return RunCommandLine(*root, args); }
};

// Flag syntax: what the handler of the addressed command sees.
struct SyntaxCase {
  std::vector<std::string> args;
  std::string out;  // the recording handler's line
};

class FlagSyntaxTest : public ExecuteTest, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(FlagSyntaxTest, HandlerSeesArgumentsAndMode) {
  RunResult result = Run(GetParam().args);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlagSyntaxTest,
    ::testing::Values(
        SyntaxCase{{"tasks", "list"}, "zandrel tasks list args=[] mode=table\n"},
        SyntaxCase{{"tasks", "list", "extra", "words"}, "zandrel tasks list args=[extra,words] mode=table\n"},
        SyntaxCase{{"tasks", "list", "--output", "json"}, "zandrel tasks list args=[] mode=json\n"},
        SyntaxCase{{"tasks", "list", "--output=json"}, "zandrel tasks list args=[] mode=json\n"},
        SyntaxCase{{"tasks", "list", "--output", "-x"}, "zandrel tasks list args=[] mode=-x\n"},
        SyntaxCase{{"tasks", "list", "--output", "--json"}, "zandrel tasks list args=[] mode=--json\n"},
        SyntaxCase{{"tasks", "list", "--output=a=b"}, "zandrel tasks list args=[] mode=a=b\n"},
        SyntaxCase{{"tasks", "list", "--output", "yaml"}, "zandrel tasks list args=[] mode=yaml\n"},
        SyntaxCase{{"tasks", "list", "--output", "a", "--output", "b"}, "zandrel tasks list args=[] mode=b\n"},
        SyntaxCase{{"tasks", "list", "--json", "false"}, "zandrel tasks list args=[false] mode=json\n"},
        SyntaxCase{{"tasks", "list", "--json=false", "--output", "json"}, "zandrel tasks list args=[] mode=json\n"},
        SyntaxCase{{"tasks", "list", "--json=T", "--json=0"}, "zandrel tasks list args=[] mode=table\n"},
        SyntaxCase{{"tasks", "list", "--json", "--raw"}, "zandrel tasks list args=[] mode=raw\n"},
        SyntaxCase{{"tasks", "list", "--raw", "--output", "json"}, "zandrel tasks list args=[] mode=raw\n"},
        SyntaxCase{{"tasks", "list", "--json", "--output", "table"}, "zandrel tasks list args=[] mode=json\n"},
        SyntaxCase{{"--json", "tasks", "list"}, "zandrel tasks list args=[] mode=json\n"},
        SyntaxCase{{"--output", "json", "tasks", "list"}, "zandrel tasks list args=[] mode=json\n"},
        SyntaxCase{{"tasks", "--raw", "list"}, "zandrel tasks list args=[] mode=raw\n"},
        SyntaxCase{{"tasks", "list", "--", "--json", "-x"}, "zandrel tasks list args=[--json,-x] mode=table\n"},
        SyntaxCase{{"tasks", "list", "-"}, "zandrel tasks list args=[-] mode=table\n"},
        SyntaxCase{{"tasks", "list", "-h=false"}, "zandrel tasks list args=[] mode=table\n"},
        SyntaxCase{{"tasks", "list", "--help=0", "x"}, "zandrel tasks list args=[x] mode=table\n"},
        SyntaxCase{{"tasks", "get", "7", "--output", "json"}, "zandrel tasks get args=[7] mode=json\n"},
        SyntaxCase{{"tasks", "get", "--", "-7"}, "zandrel tasks get args=[-7] mode=table\n"},
        SyntaxCase{{"votes", "cast", "t1"}, "zandrel votes cast args=[t1] mode=table\n"}));

// An empty word is positional too; the recorder shows it as an empty item.
TEST_F(ExecuteTest, EmptyWordIsPositional) {
  EXPECT_EQ(Run({"tasks", "list", ""}).out, "zandrel tasks list args=[] mode=table\n");
  EXPECT_EQ(Run({"tasks", "list", "", ""}).out, "zandrel tasks list args=[,] mode=table\n");
}

TEST_F(ExecuteTest, WholeNumberFlagsFollowTheirPrefix) {
  int64_t seen = -1;
  Command& create = *root->FindChild("votes")->FindChild("topics")->FindChild("create");
  create.handler = [&seen](Invocation& invocation) {
    seen = invocation.GetInt("deadline-hours");
    return Status::OK();
  };
  EXPECT_EQ(Run({"votes", "topics", "create"}).status, 0);
  EXPECT_EQ(seen, 48);
  EXPECT_EQ(Run({"votes", "topics", "create", "--deadline-hours", "0x18"}).status, 0);
  EXPECT_EQ(seen, 24);
  EXPECT_EQ(Run({"votes", "topics", "create", "--deadline-hours=010"}).status, 0);
  EXPECT_EQ(seen, 8);
  EXPECT_EQ(Run({"votes", "topics", "create", "--deadline-hours", "-1_000"}).status, 0);
  EXPECT_EQ(seen, -1000);
}

TEST_F(ExecuteTest, FlagQueriesOfTheWrongKindOrUnknownNameGiveZeroValues) {
  std::vector<std::string> seen;
  Command& list = *root->FindChild("tasks")->FindChild("list");
  list.handler = [&seen](Invocation& invocation) {
    seen = {invocation.GetString("json"), std::to_string(invocation.GetInt("output")),
            invocation.GetBool("output") ? "on" : "off", invocation.GetString("nosuch"),
            invocation.Changed("output") ? "changed" : "unchanged",
            invocation.Changed("status") ? "changed" : "unchanged", invocation.GetString("status")};
    return Status::OK();
  };
  ASSERT_EQ(Run({"tasks", "list", "--json", "--status="}).status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "0", "off", "", "unchanged", "changed", ""}));
}

TEST_F(ExecuteTest, LocalFlagShadowsGlobalWhereverItStands) {
  EXPECT_EQ(Run({"configure", "--api-key", "K1"}).out, "api-key=K1 base-url=\n");
  EXPECT_EQ(Run({"--api-key", "K2", "configure"}).out, "api-key=K2 base-url=\n");
  EXPECT_EQ(Run({"--base-url=U", "configure", "--json"}).out, "api-key= base-url=U\n");
}

// Errors: one "Error: " line on standard error, status 1, nothing on standard output.
struct ErrorCase {
  std::vector<std::string> args;
  std::string err;
};

class ErrorLineTest : public ExecuteTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorLineTest, PrintsOneErrorLine) {
  RunResult result = Run(GetParam().args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    FlagErrors, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"tasks", "list", "--output"}, "Error: flag needs an argument: --output\n"},
        ErrorCase{{"tasks", "list", "--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"tasks", "list", "--colour=red"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"tasks", "list", "--title", "x"}, "Error: unknown flag: --title\n"},
        ErrorCase{{"tasks", "list", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
        ErrorCase{{"tasks", "list", "-hx"}, "Error: unknown shorthand flag: 'x' in -x\n"},
        ErrorCase{{"tasks", "list", "-xh"}, "Error: unknown shorthand flag: 'x' in -xh\n"},
        ErrorCase{{"tasks", "list", "-\t"}, "Error: unknown shorthand flag: '\\t' in -\t\n"},
        ErrorCase{{"tasks", "list", "---json"}, "Error: bad flag syntax: ---json\n"},
        ErrorCase{{"tasks", "list", "--=json"}, "Error: bad flag syntax: --=json\n"},
        ErrorCase{{"tasks", "list", "--json=maybe"},
                  "Error: invalid argument \"maybe\" for \"--json\" flag: parsing \"maybe\": invalid syntax\n"},
        ErrorCase{{"tasks", "list", "--json="},
                  "Error: invalid argument \"\" for \"--json\" flag: parsing \"\": invalid syntax\n"},
        ErrorCase{{"tasks", "list", "--help=yes"},
                  "Error: invalid argument \"yes\" for \"-h, --help\" flag: parsing \"yes\": invalid syntax\n"},
        ErrorCase{{"tasks", "list", "-h=yes"},
                  "Error: invalid argument \"yes\" for \"-h, --help\" flag: parsing \"yes\": invalid syntax\n"},
        ErrorCase{{"votes", "topics", "create", "--deadline-hours", "abc"},
                  "Error: invalid argument \"abc\" for \"--deadline-hours\" flag: parsing \"abc\": invalid syntax\n"},
        ErrorCase{{"votes", "topics", "create", "--deadline-hours=9223372036854775808"},
                  "Error: invalid argument \"9223372036854775808\" for \"--deadline-hours\" flag: "
                  "parsing \"9223372036854775808\": value out of range\n"},
        // A flag error beats the help flag and the group help.
        ErrorCase{{"tasks", "--help", "--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"tasks", "--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"--colour", "tasks", "list"}, "Error: unknown flag: --colour\n"}));

INSTANTIATE_TEST_SUITE_P(
    ArgumentCounts, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"tasks", "get"}, "Error: accepts 1 arg(s), received 0\n"},
        ErrorCase{{"tasks", "get", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
        ErrorCase{{"tasks", "get", "7", "--json", "false"}, "Error: accepts 1 arg(s), received 2\n"},
        ErrorCase{{"votes", "cast"}, "Error: accepts 1 arg(s), received 0\n"},
        ErrorCase{{"payments", "links", "get", "--", "a", "b", "c"}, "Error: accepts 1 arg(s), received 3\n"}));

INSTANTIATE_TEST_SUITE_P(
    UnknownCommands, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"updte"},
                  "Error: unknown command \"updte\" for \"zandrel\"\n\nDid you mean this?\n\tupdate\n\n"
                  "Run 'zandrel --help' for usage.\n"},
        ErrorCase{{"xyz"}, "Error: unknown command \"xyz\" for \"zandrel\"\nRun 'zandrel --help' for usage.\n"},
        ErrorCase{{"--json", "VERSION", "--raw"},
                  "Error: unknown command \"VERSION\" for \"zandrel\"\n\nDid you mean this?\n\tversion\n\n"
                  "Run 'zandrel --help' for usage.\n"},
        ErrorCase{{"p"},
                  "Error: unknown command \"p\" for \"zandrel\"\n\nDid you mean this?\n\tpayments\n\tproducts\n\n"
                  "Run 'zandrel --help' for usage.\n"},
        ErrorCase{{"say\"\n"},
                  "Error: unknown command \"say\\\"\\n\" for \"zandrel\"\nRun 'zandrel --help' for usage.\n"},
        // A text flag before a command word takes that word as its value.
        ErrorCase{{"--output", "tasks", "list"},
                  "Error: unknown command \"list\" for \"zandrel\"\nRun 'zandrel --help' for usage.\n"},
        // The hidden request command exists only when the first word names it.
        ErrorCase{{"--json", "__complete", "x"},
                  "Error: unknown command \"__complete\" for \"zandrel\"\nRun 'zandrel --help' for usage.\n"},
        // An unknown command is found before flags are parsed.
        ErrorCase{{"nosuch", "--colour"},
                  "Error: unknown command \"nosuch\" for \"zandrel\"\nRun 'zandrel --help' for usage.\n"}));

INSTANTIATE_TEST_SUITE_P(
    RequiredFlags, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"tasks", "create"}, "Error: required flag(s) \"description\", \"product-id\", \"title\" not set\n"},
        ErrorCase{{"tasks", "create", "--title", "T"},
                  "Error: required flag(s) \"description\", \"product-id\" not set\n"},
        ErrorCase{{"tasks", "create", "--product-id=", "--priority", "high"},
                  "Error: required flag(s) \"description\", \"title\" not set\n"},
        ErrorCase{{"agents", "register"}, "Error: required flag(s) \"name\" not set\n"}));

TEST_F(ExecuteTest, RequiredFlagsCountWhenGivenEvenEmpty) {
  RunResult result = Run({"tasks", "create", "--title=", "--description=", "--product-id="});
  EXPECT_EQ(result.status, 0) << result.err;
  result = Run({"tasks", "create", "--title", "", "--description", "d", "--product-id", "p"});
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(ExecuteTest, SuggestionsComeInAttachmentOrder) {
  RunResult result = Run({"co"});
  EXPECT_EQ(result.err,
            "Error: unknown command \"co\" for \"zandrel\"\n\nDid you mean this?\n"
            "\tcomments\n\tconfigure\n\tcompletion\n\nRun 'zandrel --help' for usage.\n");
}

TEST_F(ExecuteTest, HandlerErrorIsPrintedOnce) {
  root->FindChild("version")->handler = [](Invocation& invocation) {
    invocation.out().Write("partial\n");
    return Status::Error("request failed: boom");
  };
  RunResult result = Run({"version"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "partial\n");
  EXPECT_EQ(result.err, "Error: request failed: boom\n");
}

TEST_F(ExecuteTest, DesktopStartCheckEndsTheRunFirst) {
  ExecuteOptions options;
  options.desktop_start_check = [](IOStreams& streams) {
    streams.err.Write("started from the desktop\n");
    return true;
  };
  RunResult result = RunCommandLine(*root, {"version"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "started from the desktop\n");
  EXPECT_TRUE(journal.events.empty());
  EXPECT_EQ(root->FindChild("help"), nullptr);  // nothing else happened

  options.desktop_start_check = [](IOStreams&) { return false; };
  EXPECT_EQ(RunCommandLine(*root, {"version"}, options).status, 0);
}

TEST_F(ExecuteTest, FrameworkCommandsAreAddedOnce) {
  Run({"version"});
  Run({"version"});
  int help_commands = 0;
  for (const auto& child : root->children()) help_commands += child->Name() == "help";
  EXPECT_EQ(help_commands, 1);
}

// The pre-run hook: after the argument check, before the required-flag check.
struct HookCase {
  std::vector<std::string> args;
  std::vector<std::string> events;
};

class PreRunHookTest : public ExecuteTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(PreRunHookTest, RunsAtItsPlace) {
  Run(GetParam().args);
  EXPECT_EQ(journal.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreRunHookTest,
    ::testing::Values(
        HookCase{{"tasks", "list", "a"}, {"hook zandrel tasks list [a]", "run zandrel tasks list [a]"}},
        HookCase{{"--json", "tasks", "get", "7"}, {"hook zandrel tasks get [7]", "run zandrel tasks get [7]"}},
        HookCase{{"tasks", "create"}, {"hook zandrel tasks create []"}},
        HookCase{{"help", "tasks"}, {"hook zandrel help [tasks]"}},
        HookCase{{"help", "nosuch"}, {"hook zandrel help [nosuch]"}},
        HookCase{{"tasks", "get"}, {}},
        HookCase{{"tasks", "list", "--colour"}, {}},
        HookCase{{"tasks", "list", "--help"}, {}},
        HookCase{{"tasks"}, {}},
        HookCase{{"agents", "nosuch"}, {}},
        HookCase{{}, {}},
        HookCase{{"nosuch"}, {}}));

TEST_F(ExecuteTest, RequiredFlagErrorFollowsHookOutput) {
  StringOutputStream out;
  StringOutputStream err;
  IOStreams streams{out, err};
  root->pre_run = [&err](const Command& invoked, const std::vector<std::string>&) {
    err.Write("notice for " + invoked.Name() + "\n");
  };
  EXPECT_EQ(Execute(*root, {"tasks", "create"}, streams), 1);
  EXPECT_EQ(err.str(),
            "notice for create\n"
            "Error: required flag(s) \"description\", \"product-id\", \"title\" not set\n");
}

}  // namespace
}  // namespace zandrel::cli
