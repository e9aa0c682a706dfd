/*
 * Drives whole command lines through Execute over a small test command tree and compares exit
 * status, standard output, standard error and the journal of hook and handler events. The fixture
 * gives each test its own tree and journal, and the tests that need to look inside a run swap a
 * handler or the pre-run hook on that tree before running. The parameterised suites pair a list of
 * words with the expected text, so a new case is one more row. The rows also pin which step of
 * Execute answers first when a command line is wrong in more than one way.
 */
#include "cli/execute.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "cli/test_tree.h"

namespace zandrel::cli {
namespace {

using testing::Journal;
using testing::NewTestTree;
using testing::RunCommandLine;
using testing::RunResult;

// One tree lives for the whole test, so a second Run meets whatever the first one added to it,
// while flag values start afresh because Execute builds a new flag set per run.
class ExecuteTest : public ::testing::Test {
 protected:
  Journal journal;
  // Must stay below journal: members are initialised in declaration order, and the tree is built
  // from the journal that its events end up in.
  std::unique_ptr<Command> root = NewTestTree(journal);

  // Passes no options, so tests that set refuse_run call RunCommandLine themselves.
  RunResult Run(const std::vector<std::string>& args) { return RunCommandLine(*root, args); }
};

// Flag syntax: what the handler of the addressed command sees.
struct SyntaxCase {
  // The words after the program path, as Execute expects them.
  std::vector<std::string> args;
  std::string out;  // the recording handler's line
};

// Inherits the tree and Run from ExecuteTest, so every row runs on a fresh tree.
class FlagSyntaxTest : public ExecuteTest, public ::testing::WithParamInterface<SyntaxCase> {};

// Standard error is compared first, so a row that fails to parse shows its error message ahead of
// the mismatched status and output.
TEST_P(FlagSyntaxTest, HandlerSeesArgumentsAndMode) {
  RunResult result = Run(GetParam().args);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, GetParam().out);
}

// The mode shows which output flag won: raw beats json, and json beats the text of --format, whose
// preset is plain. A repeated flag keeps its last value, so --json=T --json=0 ends as plain. An
// on/off flag takes no following word, so in "--json false" the word false becomes an argument,
// while --format takes the next word even when it begins with a dash. "-h=false" turns help off
// explicitly, so the handler still runs. After "--" words are arguments whatever they look like.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagSyntaxTest,
    ::testing::Values(
        SyntaxCase{{"files", "list"}, "app files list args=[] mode=plain\n"},
        SyntaxCase{{"files", "list", "extra", "words"}, "app files list args=[extra,words] mode=plain\n"},
        SyntaxCase{{"files", "list", "--format", "json"}, "app files list args=[] mode=json\n"},
        SyntaxCase{{"files", "list", "--format=json"}, "app files list args=[] mode=json\n"},
        SyntaxCase{{"files", "list", "--format", "-x"}, "app files list args=[] mode=-x\n"},
        SyntaxCase{{"files", "list", "--format", "--json"}, "app files list args=[] mode=--json\n"},
        SyntaxCase{{"files", "list", "--format=a=b"}, "app files list args=[] mode=a=b\n"},
        SyntaxCase{{"files", "list", "--format", "yaml"}, "app files list args=[] mode=yaml\n"},
        SyntaxCase{{"files", "list", "--format", "a", "--format", "b"}, "app files list args=[] mode=b\n"},
        SyntaxCase{{"files", "list", "--json", "false"}, "app files list args=[false] mode=json\n"},
        SyntaxCase{{"files", "list", "--json=false", "--format", "json"}, "app files list args=[] mode=json\n"},
        SyntaxCase{{"files", "list", "--json=T", "--json=0"}, "app files list args=[] mode=plain\n"},
        SyntaxCase{{"files", "list", "--json", "--raw"}, "app files list args=[] mode=raw\n"},
        SyntaxCase{{"files", "list", "--raw", "--format", "json"}, "app files list args=[] mode=raw\n"},
        SyntaxCase{{"files", "list", "--json", "--format", "table"}, "app files list args=[] mode=json\n"},
        SyntaxCase{{"--json", "files", "list"}, "app files list args=[] mode=json\n"},
        SyntaxCase{{"--format", "json", "files", "list"}, "app files list args=[] mode=json\n"},
        SyntaxCase{{"files", "--raw", "list"}, "app files list args=[] mode=raw\n"},
        SyntaxCase{{"files", "list", "--", "--json", "-x"}, "app files list args=[--json,-x] mode=plain\n"},
        SyntaxCase{{"files", "list", "-"}, "app files list args=[-] mode=plain\n"},
        SyntaxCase{{"files", "list", "-h=false"}, "app files list args=[] mode=plain\n"},
        SyntaxCase{{"files", "list", "--help=0", "x"}, "app files list args=[x] mode=plain\n"},
        SyntaxCase{{"files", "get", "7", "--format", "json"}, "app files get args=[7] mode=json\n"},
        SyntaxCase{{"files", "get", "--", "-7"}, "app files get args=[-7] mode=plain\n"},
        SyntaxCase{{"polls", "answer", "t1"}, "app polls answer args=[t1] mode=plain\n"}));

// An empty word is positional too; the recorder shows it as an empty item.
TEST_F(ExecuteTest, EmptyWordIsPositional) {
  EXPECT_EQ(Run({"files", "list", ""}).out, "app files list args=[] mode=plain\n");
  // One empty argument prints as [], the same as no argument at all, so this second run is the one
  // that proves empty words are kept: two of them leave the comma between them.
  EXPECT_EQ(Run({"files", "list", "", ""}).out, "app files list args=[,] mode=plain\n");
}

// Covers the preset and three spellings of a number: 0x18 is 16 + 8 = 24, 010 is octal and gives
// 8, and -1_000 drops its underscore to give -1000.
TEST_F(ExecuteTest, WholeNumberFlagsFollowTheirPrefix) {
  // Starts at a value no run below expects, so a handler that was not called cannot pass for a
  // correct result.
  int64_t seen = -1;
  // The chain dereferences each FindChild result unchecked, so it relies on the test tree having
  // this exact path.
  Command& create = *root->FindChild("polls")->FindChild("questions")->FindChild("create");
  create.handler = [&seen](Invocation& invocation) {
    seen = invocation.GetInt("hours");
    return Status::OK();
  };
  // No --hours here, so the handler reads the preset held by the tree's flag, 48.
  EXPECT_EQ(Run({"polls", "questions", "create"}).status, 0);
  EXPECT_EQ(seen, 48);
  EXPECT_EQ(Run({"polls", "questions", "create", "--hours", "0x18"}).status, 0);
  EXPECT_EQ(seen, 24);
  EXPECT_EQ(Run({"polls", "questions", "create", "--hours=010"}).status, 0);
  EXPECT_EQ(seen, 8);
  // The value begins with a dash but stands right after a flag that needs one, so it is consumed
  // as the value and not parsed as shorthand letters.
  EXPECT_EQ(Run({"polls", "questions", "create", "--hours", "-1_000"}).status, 0);
  EXPECT_EQ(seen, -1000);
}

// Reading a flag and asking whether it was given are separate questions: --format was left out and
// still reads as plain, while "--status=" was given and reads as empty.
TEST_F(ExecuteTest, FlagValuesOfTheRunAreRead) {
  std::vector<std::string> seen;
  Command& list = *root->FindChild("files")->FindChild("list");
  list.handler = [&seen](Invocation& invocation) {
    // The order here must match the expected list below: json, format, whether format changed,
    // whether status changed, status.
    seen = {invocation.GetBool("json") ? "on" : "off", invocation.GetString("format"),
            invocation.Changed("format") ? "changed" : "unchanged",
            invocation.Changed("status") ? "changed" : "unchanged", invocation.GetString("status")};
    return Status::OK();
  };
  // Stops the test on a failed run, since seen would then still be empty and the comparison below
  // would only hide the cause.
  ASSERT_EQ(Run({"files", "list", "--json", "--status="}).status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"on", "plain", "unchanged", "changed", ""}));
}

// A flag the command lacks, or one read as another kind, is the program's
// mistake: it must not read as an empty value.
TEST_F(ExecuteTest, FlagQueriesOfTheWrongKindOrUnknownNameThrow) {
  using Query = std::function<void(const Invocation&)>;
  // Three rows ask for an existing flag as the wrong kind, two misspell a name, and "hours" is a
  // flag of another command that files list does not carry. The misspelt Changed query is there
  // because a plain false would look like a flag that was not given.
  const std::vector<std::pair<std::string, Query>> queries = {
      {"text as on/off", [](const Invocation& i) { i.GetBool("format"); }},
      {"on/off as text", [](const Invocation& i) { i.GetString("json"); }},
      {"text as number", [](const Invocation& i) { i.GetInt("format"); }},
      {"misspelt", [](const Invocation& i) { i.GetString("formt"); }},
      {"another command's", [](const Invocation& i) { i.GetInt("hours"); }},
      {"misspelt, changed", [](const Invocation& i) { i.Changed("stauts"); }}};
  for (const auto& [name, query] : queries) {
    SCOPED_TRACE(name);
    // The same command gets a new handler on each turn, since the lambda refers to that turn's
    // query and threw.
    Command& list = *root->FindChild("files")->FindChild("list");
    bool threw = false;
    list.handler = [&](Invocation& invocation) {
      try {
        query(invocation);
      } catch (const std::logic_error&) {
        // Only std::logic_error is accepted; an exception of another type would leave the handler
        // and fail the test.
        threw = true;
      }
      return Status::OK();
    };
    // The exception is caught inside the handler, so the run itself must still succeed; otherwise
    // threw could be false just because the handler was not reached.
    ASSERT_EQ(Run({"files", "list"}).status, 0);
    EXPECT_TRUE(threw);
  }
}

// A refusal from a server shows its answer, as the first of two error
// lines, and the text that came with it; on a terminal that text has its
// control characters escaped.
TEST_F(ExecuteTest, RefusalShowsTheAnswerAboveTheErrorLine) {
  // One answer text, the kind of stream it is written to, and the lines expected after the
  // handler's own.
  struct Case {
    std::string body;
    bool terminal;
    std::string err;
  };
  // Holds the control characters 0x1b and 0x07. A hex escape swallows every hex digit that
  // follows, so the "]" and the space right after them are what end the two escapes.
  const std::string hostile = "bad \x1b]0;title\x07 input";
  for (const Case& c : std::vector<Case>{
           {"{\"error\":\"not found\"}", false,
            "Error: HTTP 404\n{\"error\":\"not found\"}\nError: request failed with status 404\n"},
           {"", false, "Error: HTTP 404\nError: request failed with status 404\n"},
           {hostile, false, "Error: HTTP 404\n" + hostile + "\nError: request failed with status 404\n"},
           {hostile, true,
            "Error: HTTP 404\nbad \\u001b]0;title\\u0007 input\nError: request failed with status 404\n"}}) {
    SCOPED_TRACE(c.body);
    // The handler refers to the current row, so it must be replaced on each turn and not run after
    // the loop.
    root->FindChild("version")->handler = [&c](Invocation& invocation) {
      // Output the handler wrote before failing has to stay above the error lines.
      invocation.err().Write("Rate limited. Retrying in 1s...\n");
      return Status::Refused("request failed with status 404", "HTTP 404", c.body);
    };
    StringOutputStream out;
    // The terminal setting goes on standard error, the stream whose IsTerminal decides the
    // escaping; this is why the streams are built by hand here.
    StringOutputStream err(c.terminal);
    IOStreams streams{out, err};
    EXPECT_EQ(Execute(*root, {"version"}, streams), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Rate limited. Retrying in 1s...\n" + c.err);
  }
}

// Flags are parsed after the command is found, with that command's own flag set, so a --token
// written before the word config still reaches the token that config reads. The last row shows a
// missing --token reading as empty while --server comes through.
TEST_F(ExecuteTest, LocalFlagShadowsGlobalWhereverItStands) {
  EXPECT_EQ(Run({"config", "--token", "K1"}).out, "token=K1 server=\n");
  EXPECT_EQ(Run({"--token", "K2", "config"}).out, "token=K2 server=\n");
  EXPECT_EQ(Run({"--server=U", "config", "--json"}).out, "token= server=U\n");
}

// Errors: one "Error: " line on standard error, status 1, nothing on standard output.
struct ErrorCase {
  std::vector<std::string> args;
  // The complete text of standard error, final newline included.
  std::string err;
};

// Shared by the four suites below, each covering one kind of error.
class ErrorLineTest : public ExecuteTest, public ::testing::WithParamInterface<ErrorCase> {};

// Every row is an error found before a handler runs, so standard output must stay empty.
TEST_P(ErrorLineTest, PrintsOneErrorLine) {
  RunResult result = Run(GetParam().args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().err);
}

// A group of letters is read from the left and the message shows what remains: in -hx the h is
// accepted first, leaving "-x", while -xh fails at once and shows whole. An empty value is a
// syntax error for an on/off flag such as --json=, though text flags accept it.
// 9223372036854775808 is one more than the largest signed 64-bit value, so it is well formed but
// out of range. The --title row uses a flag of files create, which files list does not know.
INSTANTIATE_TEST_SUITE_P(
    FlagErrors, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"files", "list", "--format"}, "Error: flag needs an argument: --format\n"},
        ErrorCase{{"files", "list", "--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"files", "list", "--colour=red"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"files", "list", "--title", "x"}, "Error: unknown flag: --title\n"},
        ErrorCase{{"files", "list", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
        ErrorCase{{"files", "list", "-hx"}, "Error: unknown shorthand flag: 'x' in -x\n"},
        ErrorCase{{"files", "list", "-xh"}, "Error: unknown shorthand flag: 'x' in -xh\n"},
        ErrorCase{{"files", "list", "-\t"}, "Error: unknown shorthand flag: '\\t' in -\t\n"},
        ErrorCase{{"files", "list", "---json"}, "Error: bad flag syntax: ---json\n"},
        ErrorCase{{"files", "list", "--=json"}, "Error: bad flag syntax: --=json\n"},
        ErrorCase{{"files", "list", "--json=maybe"},
                  "Error: invalid argument \"maybe\" for \"--json\" flag: parsing \"maybe\": invalid syntax\n"},
        ErrorCase{{"files", "list", "--json="},
                  "Error: invalid argument \"\" for \"--json\" flag: parsing \"\": invalid syntax\n"},
        ErrorCase{{"files", "list", "--help=yes"},
                  "Error: invalid argument \"yes\" for \"-h, --help\" flag: parsing \"yes\": invalid syntax\n"},
        ErrorCase{{"files", "list", "-h=yes"},
                  "Error: invalid argument \"yes\" for \"-h, --help\" flag: parsing \"yes\": invalid syntax\n"},
        ErrorCase{{"polls", "questions", "create", "--hours", "abc"},
                  "Error: invalid argument \"abc\" for \"--hours\" flag: parsing \"abc\": invalid syntax\n"},
        ErrorCase{{"polls", "questions", "create", "--hours=9223372036854775808"},
                  "Error: invalid argument \"9223372036854775808\" for \"--hours\" flag: "
                  "parsing \"9223372036854775808\": value out of range\n"},
        // A flag error beats the help flag and the group help.
        ErrorCase{{"files", "--help", "--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"files", "--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"--colour"}, "Error: unknown flag: --colour\n"},
        ErrorCase{{"--colour", "files", "list"}, "Error: unknown flag: --colour\n"}));

// Counts are taken after parsing, so "--json false" leaves false as a second argument beside 7,
// and the "--" marker itself is not counted.
INSTANTIATE_TEST_SUITE_P(
    ArgumentCounts, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"files", "get"}, "Error: accepts 1 arg(s), received 0\n"},
        ErrorCase{{"files", "get", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
        ErrorCase{{"files", "get", "7", "--json", "false"}, "Error: accepts 1 arg(s), received 2\n"},
        ErrorCase{{"polls", "answer"}, "Error: accepts 1 arg(s), received 0\n"},
        ErrorCase{{"polls", "questions", "get", "--", "a", "b", "c"}, "Error: accepts 1 arg(s), received 3\n"}));

// Errors from the command lookup are the ones followed by the usage hint. Lookup is case-sensitive
// but suggestions are not: VERSION is unknown, yet version is offered. Without a suggestion the
// blank lines and the question disappear too. The row with a quote and a newline shows the word
// quoted with escapes, so it cannot break the line.
INSTANTIATE_TEST_SUITE_P(
    UnknownCommands, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"upgrde"},
                  "Error: unknown command \"upgrde\" for \"app\"\n\nDid you mean this?\n\tupgrade\n\n"
                  "Run 'app --help' for usage.\n"},
        ErrorCase{{"xyz"}, "Error: unknown command \"xyz\" for \"app\"\nRun 'app --help' for usage.\n"},
        ErrorCase{{"--json", "VERSION", "--raw"},
                  "Error: unknown command \"VERSION\" for \"app\"\n\nDid you mean this?\n\tversion\n\n"
                  "Run 'app --help' for usage.\n"},
        ErrorCase{{"u"},
                  "Error: unknown command \"u\" for \"app\"\n\nDid you mean this?\n\tusers\n\tupgrade\n\n"
                  "Run 'app --help' for usage.\n"},
        ErrorCase{{"say\"\n"},
                  "Error: unknown command \"say\\\"\\n\" for \"app\"\nRun 'app --help' for usage.\n"},
        // A text flag before a command word takes that word as its value.
        ErrorCase{{"--format", "files", "list"},
                  "Error: unknown command \"list\" for \"app\"\nRun 'app --help' for usage.\n"},
        // The hidden request command exists only when the first word names it.
        ErrorCase{{"--json", "__complete", "x"},
                  "Error: unknown command \"__complete\" for \"app\"\nRun 'app --help' for usage.\n"},
        // An unknown command is found before flags are parsed.
        ErrorCase{{"nosuch", "--colour"},
                  "Error: unknown command \"nosuch\" for \"app\"\nRun 'app --help' for usage.\n"}));

// Missing names are sorted and reported together. "--owner-id=" counts as given despite its empty
// value, so that row lists body and title, and the optional --mode does not affect the result.
INSTANTIATE_TEST_SUITE_P(
    RequiredFlags, ErrorLineTest,
    ::testing::Values(
        ErrorCase{{"files", "create"}, "Error: required flag(s) \"body\", \"owner-id\", \"title\" not set\n"},
        ErrorCase{{"files", "create", "--title", "T"},
                  "Error: required flag(s) \"body\", \"owner-id\" not set\n"},
        ErrorCase{{"files", "create", "--owner-id=", "--mode", "high"},
                  "Error: required flag(s) \"body\", \"title\" not set\n"},
        ErrorCase{{"users", "signup"}, "Error: required flag(s) \"name\" not set\n"}));

// A flag is missing only when it was not set at all. Both ways of giving an empty value, attached
// with "=" or as an empty word of its own, mark it as changed.
TEST_F(ExecuteTest, RequiredFlagsCountWhenGivenEvenEmpty) {
  RunResult result = Run({"files", "create", "--title=", "--body=", "--owner-id="});
  EXPECT_EQ(result.status, 0) << result.err;
  result = Run({"files", "create", "--title", "", "--body", "d", "--owner-id", "p"});
  EXPECT_EQ(result.status, 0) << result.err;
}

// Sorting would put completion first. It comes last because Execute attaches it at the start of
// the run, after the commands the tree already had.
TEST_F(ExecuteTest, SuggestionsComeInAttachmentOrder) {
  RunResult result = Run({"co"});
  EXPECT_EQ(result.err,
            "Error: unknown command \"co\" for \"app\"\n\nDid you mean this?\n"
            "\tconfig\n\tcopy\n\tcompletion\n\nRun 'app --help' for usage.\n");
}

// What the handler printed before failing stays on standard output, and its error gets neither a
// second line nor the usage hint that unknown commands get.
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

// The check comes before the framework commands are attached, so a refused run leaves both the
// journal and the tree untouched.
TEST_F(ExecuteTest, ApplicationRefusalEndsTheRunFirst) {
  ExecuteOptions options;
  options.refuse_run = [](IOStreams& streams) {
    streams.err.Write("started from the desktop\n");
    return true;
  };
  RunResult result = RunCommandLine(*root, {"version"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "started from the desktop\n");
  // No event means that neither the pre-run hook nor the handler ran.
  EXPECT_TRUE(journal.events.empty());
  EXPECT_EQ(root->FindChild("help"), nullptr);  // nothing else happened

  // The same tree and command succeed once the check returns false, so the refusal above was the
  // only thing stopping the run.
  options.refuse_run = [](IOStreams&) { return false; };
  EXPECT_EQ(RunCommandLine(*root, {"version"}, options).status, 0);
}

// Execute attaches the framework commands on every call, so two runs over one tree would show a
// duplicate if attaching were not repeatable.
TEST_F(ExecuteTest, FrameworkCommandsAreAddedOnce) {
  Run({"version"});
  Run({"version"});
  int help_commands = 0;
  // Each comparison adds 1 for a match and 0 otherwise, so the sum is the number of children
  // called help.
  for (const auto& child : root->children()) help_commands += child->Name() == "help";
  EXPECT_EQ(help_commands, 1);
}

// The pre-run hook: after the argument check, before the required-flag check.
struct HookCase {
  std::vector<std::string> args;
  // In order of occurrence; an empty list means the run ended before the hook.
  std::vector<std::string> events;
};

class PreRunHookTest : public ExecuteTest, public ::testing::WithParamInterface<HookCase> {};

// Status and output are left unchecked, since many rows are command lines that fail by design.
TEST_P(PreRunHookTest, RunsAtItsPlace) {
  Run(GetParam().args);
  EXPECT_EQ(journal.events, GetParam().events);
}

// A full run gives a hook event and then a run event. "files create" stops between the two, at the
// required-flag check. The help command has a hook event but no run event, because its handler
// does not write to the journal, and it reaches the hook even for an unknown topic. The rows with
// no events end earlier: at lookup, at flag parsing, with a help screen or at the argument count.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreRunHookTest,
    ::testing::Values(
        HookCase{{"files", "list", "a"}, {"hook app files list [a]", "run app files list [a]"}},
        HookCase{{"--json", "files", "get", "7"}, {"hook app files get [7]", "run app files get [7]"}},
        HookCase{{"files", "create"}, {"hook app files create []"}},
        HookCase{{"help", "files"}, {"hook app help [files]"}},
        HookCase{{"help", "nosuch"}, {"hook app help [nosuch]"}},
        HookCase{{"files", "get"}, {}},
        HookCase{{"files", "list", "--colour"}, {}},
        HookCase{{"files", "list", "--help"}, {}},
        HookCase{{"files"}, {}},
        HookCase{{"users", "nosuch"}, {}},
        HookCase{{}, {}},
        HookCase{{"nosuch"}, {}}));

// Checks the order of the text itself, with the hook and the error writing to the same stream.
TEST_F(ExecuteTest, RequiredFlagErrorFollowsHookOutput) {
  StringOutputStream out;
  StringOutputStream err;
  IOStreams streams{out, err};
  // Replaces the root's hook. The command passed in is the addressed one, not the one owning the
  // hook, hence "notice for create" and not the root's name.
  root->pre_run = [](const Command& invoked, const std::vector<std::string>&, IOStreams& run) {
    run.err.Write("notice for " + invoked.Name() + "\n");
  };
  EXPECT_EQ(Execute(*root, {"files", "create"}, streams), 1);
  EXPECT_EQ(err.str(),
            "notice for create\n"
            "Error: required flag(s) \"body\", \"owner-id\", \"title\" not set\n");
}

}  // namespace
}  // namespace zandrel::cli
