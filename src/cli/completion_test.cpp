/*
 * Checks shell completion from two sides: command lines run against a test command tree, and
 * script texts built directly by CompletionScript. The fixture owns the tree, the journal its
 * commands write to and a fake environment, and its Run method passes the environment and a sample
 * request setting along with each command line. The parameterized tests reuse that fixture to send
 * many word lists to the request command. The script tests search the generated text for exact
 * fragments, and the last one hands the scripts to the real bash, zsh and fish, which must
 * therefore be installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cli/completion_request.h"
#include "cli/completion_scripts.h"
#include "cli/test_tree.h"
#include "testing/fake_env.h"

namespace zandrel::cli {
namespace {

using testing::Journal;
using testing::kGlobalFlags;
using testing::NewTestTree;
using testing::RunCommandLine;
using testing::RunResult;

// GoogleTest builds a new fixture for each test, so journal entries and environment changes never
// reach another test. Several Run calls within one test do share them.
class CompletionTest : public ::testing::Test {
 protected:
  // Must be declared before `root`, whose initializer passes it to NewTestTree. Members are
  // destroyed in reverse order, so the journal also outlives the tree.
  Journal journal;
  std::unique_ptr<Command> root = NewTestTree(journal);
  zandrel::testing::FakeEnv env;
  const RequestSetting setting{"APP_QUIET", "1", "Requests stay quiet."};

  // The environment is passed by pointer, so a test can change `env` between two calls and the
  // next one sees the change.
  RunResult Run(const std::vector<std::string>& args) {
    ExecuteOptions options;
    options.completion_setting = setting;
    options.env = &env;
    return RunCommandLine(*root, args, options);
  }
};

TEST_F(CompletionTest, CompletionHelpScreen) {
  const std::string expected = std::string(R"(Generate the autocompletion script for app for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  app completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

)") + kGlobalFlags + R"(
Use "app completion [command] --help" for more information about a command.
)";
  // Four routes lead to the same screen with status 0 and nothing on standard error. An unknown
  // name directly under "completion" is thus answered with help, unlike an extra word after a
  // shell's name, which is an error.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"completion", "--help"}, {"completion"}, {"completion", "nosuch"}, {"help", "completion"}}) {
    RunResult result = Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected) << args.back();
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(CompletionTest, ShellSubcommandHelpShowsFlagsSuffixExceptForBash) {
  RunResult bash = Run({"completion", "bash", "--help"});
  EXPECT_EQ(bash.status, 0);
  // rfind with position 0 can only match at the very start, so a result of 0 means the output
  // begins with this text.
  EXPECT_EQ(bash.out.rfind("Write the bash completion script for app to standard output.\n", 0), 0u);
  EXPECT_NE(bash.out.find("  source <(app completion bash)\n"), std::string::npos);
  EXPECT_NE(bash.out.find("  app completion bash > /etc/bash_completion.d/app\n"), std::string::npos);
  // The blank line right after "app completion bash" is what shows that no "[flags]" suffix
  // follows, although the command does have flags.
  EXPECT_NE(bash.out.find("\n\nUsage:\n  app completion bash\n\nFlags:\n"
                          "  -h, --help              help for bash\n"
                          "      --no-descriptions   disable completion descriptions\n\n"),
            std::string::npos)
      << bash.out;
  for (const char* shell : {"zsh", "fish", "powershell"}) {
    RunResult result = Run({"completion", shell, "-h"});
    EXPECT_NE(result.out.find(std::string("Usage:\n  app completion ") + shell + " [flags]\n"),
              std::string::npos)
        << result.out;
  }
  // The file name "_app" matters: the zsh script compares it with the function it runs as to tell
  // loading from $fpath apart from being sourced.
  EXPECT_NE(Run({"completion", "zsh", "-h"}).out.find("  app completion zsh > \"${fpath[1]}/_app\"\n"),
            std::string::npos);
  EXPECT_NE(Run({"completion", "powershell", "-h"}).out.find(
                "  app completion powershell | Out-String | Invoke-Expression\n"),
            std::string::npos);
}

TEST_F(CompletionTest, ShellSubcommandsWriteScriptsThatCallTheRequestCommand) {
  RunResult bash = Run({"completion", "bash"});
  EXPECT_EQ(bash.status, 0);
  EXPECT_EQ(bash.err, "");
  // Comparing with a direct call shows that the command writes the script unchanged, with
  // descriptions on by default and the program name taken from the root command.
  EXPECT_EQ(bash.out, CompletionScript(Shell::kBash, "app", true, setting));
  EXPECT_NE(bash.out.find("    # Requests stay quiet.\n    local answer\n"
                          "    answer=$(APP_QUIET=1 \"${typed[0]}\" __complete \"${typed[@]:1}\""),
            std::string::npos);
  EXPECT_NE(bash.out.find("complete -o default -F _app_completions app\n"), std::string::npos);

  RunResult zsh = Run({"completion", "zsh", "--no-descriptions"});
  EXPECT_EQ(zsh.out, CompletionScript(Shell::kZsh, "app", false, setting));
  EXPECT_EQ(zsh.out.rfind("#compdef app\n", 0), 0u);
  EXPECT_NE(zsh.out.find("answer=$(APP_QUIET=1 \"$program\" __completeNoDesc \"${typed[@]}\""),
            std::string::npos);
  // The trailing space is needed, since "__completeNoDesc" itself starts with "__complete" and
  // would match without it.
  EXPECT_EQ(zsh.out.find("__complete "), std::string::npos);

  EXPECT_NE(Run({"completion", "fish"}).out.find("(APP_QUIET=1 $program __complete $typed \"$current\""),
            std::string::npos);
  const std::string powershell = Run({"completion", "powershell"}).out;
  EXPECT_NE(powershell.find("& $program __complete @typed 2>$null"), std::string::npos);
  // The request runs with the setting, and the variable is put back after
  // it (tests/completion.sh checks the real program's setting in bash, zsh
  // and fish; there is no PowerShell here).
  EXPECT_NE(powershell.find("    # Requests stay quiet.\n    $previousAppQuiet = $env:APP_QUIET\n"
                            "    $env:APP_QUIET = '1'\n    try {\n"
                            "        $answer = @(& $program __complete @typed 2>$null)\n"
                            "    } finally {\n        $env:APP_QUIET = $previousAppQuiet\n"),
            std::string::npos);
  // The hook runs for these commands like for any other.
  EXPECT_EQ(journal.events.front(), "hook app completion bash []");
}

// Only the first surplus word is reported; "more" does not appear in the message.
TEST_F(CompletionTest, ShellSubcommandsRejectArgumentsAsUnknownCommands) {
  RunResult result = Run({"completion", "bash", "extra", "more"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: unknown command \"extra\" for \"app completion bash\"\n");
}

// Complete requires a non-empty word list, so the command refuses before calling it. An empty word
// still counts as one, as the first request case below shows.
TEST_F(CompletionTest, RequestNeedsAtLeastOneWord) {
  RunResult result = Run({"__complete"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: requires at least 1 arg(s), only received 0\n");
}

// Candidates and directive go to standard output, where the scripts read them; the readable form
// of the directive goes to standard error, which the scripts discard. Here 4 is
// kCompleteNoFileNames.
TEST_F(CompletionTest, RequestAnswersWithDescriptionsAndDirective) {
  RunResult result = Run({"__complete", "fi"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "files\tWork with files\n:4\n");
  EXPECT_EQ(result.err, "Completion ended with directive: NoFileNames\n");
  // Flag parsing is off for the request: flags are words to complete.
  EXPECT_EQ(Run({"__complete", "--help", "fi"}).out, "files\tWork with files\n:4\n");
  // The hook sees the request command and its words.
  EXPECT_EQ(journal.events.front(), "hook app __complete [fi]");
}

TEST_F(CompletionTest, DescriptionsCanBeSwitchedOff) {
  EXPECT_EQ(Run({"__completeNoDesc", "fi"}).out, "files\n:4\n");
  // The variable's name comes from the program name, "app" in capitals. These spellings of false
  // turn descriptions off; the values in the next loop, an empty one and "no" among them, leave
  // them on.
  for (const char* off : {"0", "f", "F", "FALSE", "false", "False"}) {
    env.env["APP_COMPLETION_DESCRIPTIONS"] = off;
    EXPECT_EQ(Run({"__complete", "fi"}).out, "files\n:4\n") << off;
  }
  for (const char* other : {"true", "", "no"}) {
    env.env["APP_COMPLETION_DESCRIPTIONS"] = other;
    EXPECT_EQ(Run({"__complete", "fi"}).out, "files\tWork with files\n:4\n") << other;
  }
}

// `words` is what was typed after the program name, the last entry being the word under the
// cursor. `out` is the complete standard output, directive line included.
struct RequestCase {
  std::vector<std::string> words;
  std::string out;
};

// WithParamInterface adds GetParam to the fixture, so each case gets its own tree and environment.
class CompletionRequestTest : public CompletionTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CompletionRequestTest, OffersCandidates) {
  // The form without descriptions keeps the expected outputs down to bare names.
  std::vector<std::string> args = {"__completeNoDesc"};
  args.insert(args.end(), GetParam().words.begin(), GetParam().words.end());
  RunResult result = Run(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out);
}

// A lone ":4" means nothing is offered. That covers flag values, even "--" when it follows
// "--format", positional arguments, and "-" after a "--" separator. The "__" case shows that the
// request commands are not listed. Flags already given are left out however they were written:
// "--title x", "--owner-id=7" and the short "-h" each remove their long name. A flag before or
// between subcommands does not stop the search, and the "json" after "--format" is skipped as its
// value. After "help", command names are completed as if typed at the top.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionRequestTest,
    ::testing::Values(
        RequestCase{{""},
                    "completion\nconfig\ncopy\nfiles\nhelp\npolls\nupgrade\nusers\nversion\n:4\n"},
        RequestCase{{"co"}, "completion\nconfig\ncopy\n:4\n"},
        RequestCase{{"__"}, ":4\n"},
        RequestCase{{"Pro"}, ":4\n"},
        RequestCase{{"files", ""}, "create\nget\nlist\n:4\n"},
        RequestCase{{"--json", "files", "l"}, "list\n:4\n"},
        RequestCase{{"--format", "json", "polls", "questions", "g"}, "get\n:4\n"},
        RequestCase{{"completion", ""}, "bash\nfish\npowershell\nzsh\n:4\n"},
        RequestCase{{"files", "get", ""}, ":4\n"},
        RequestCase{{"files", "bogus", ""}, ":4\n"},
        RequestCase{{"files", "list", "--format", ""}, ":4\n"},
        RequestCase{{"files", "list", "--format", "--"}, ":4\n"},
        RequestCase{{"files", "list", "--format="}, ":4\n"},
        RequestCase{{"files", "list", "--", "-"}, ":4\n"},
        RequestCase{{"files", "list", "--s"}, "--server\n--status\n:4\n"},
        RequestCase{{"files", "create", "--title", "x", "--owner-id=7", "--"},
                    "--body\n--format\n--help\n--json\n--mode\n--raw\n--server\n--token\n:4\n"},
        RequestCase{{"files", "list", "--json", "-h", "-"},
                    "--format\n--owner-id\n--raw\n--server\n--status\n--token\n:4\n"},
        RequestCase{{"config", "--token", "k", "--"},
                    "--clear\n--format\n--help\n--json\n--raw\n--server\n--show\n:4\n"},
        RequestCase{{"help", "fi"}, "files\n:4\n"},
        RequestCase{{"help", "polls", ""}, "answer\nquestions\n:4\n"},
        RequestCase{{"help", "nosuch", ""}, ":4\n"}));

TEST_F(CompletionTest, FlagCandidatesCarryUsageTexts) {
  EXPECT_EQ(Run({"__complete", "polls", "questions", "create", "--ho"}).out,
            "--hours\tHours until the poll closes\n:4\n");
  EXPECT_EQ(Run({"__complete", "upgrade", "--he"}).out, "--help\thelp for upgrade\n:4\n");
}

// 7 is 1 + 2 + 4, so all three names appear, in the order of their bits. 0 has no bit to name and
// gets a word of its own.
TEST(CompletionDirectiveTest, DescribesEachBit) {
  EXPECT_EQ(DescribeDirective(0), "Default");
  EXPECT_EQ(DescribeDirective(4), "NoFileNames");
  EXPECT_EQ(DescribeDirective(7), "Error, NoSpace, NoFileNames");
}

// Without a setting the scripts call the program as it is: no assignment,
// no comment about it, nothing put back.
TEST(CompletionScriptTest, WithoutASettingNothingIsSet) {
  struct Case {
    Shell shell;
    const char* call;
  };
  // Each fragment spans the place where setting lines stood, so a leftover line or blank would
  // break the match. For PowerShell the try stays, with an empty finally block.
  for (const Case& c : {Case{Shell::kBash, "    local answer\n    answer=$(\"${typed[0]}\" __complete "},
                        Case{Shell::kZsh, "\"$current\")\n  answer=$(\"$program\" __complete "},
                        Case{Shell::kFish, "(commandline -ct))\n    set -l answer ($program __complete "},
                        Case{Shell::kPowerShell,
                             "    }\n\n    try {\n        $answer = @(& $program __complete @typed "
                             "2>$null)\n    } finally {\n    }\n"}}) {
    const std::string script = CompletionScript(c.shell, "app", true, std::nullopt);
    EXPECT_NE(script.find(c.call), std::string::npos) << script;
    EXPECT_EQ(script.find("{{"), std::string::npos);
    // Only PowerShell's setting lines mention "$env:", so finding it would mean that one of them
    // survived.
    EXPECT_EQ(script.find("$env:"), std::string::npos);
  }
}

// The setting's name becomes one capitalised word in PowerShell's saved copy.
TEST(CompletionScriptTest, SavedVariableNameIsCapitalised) {
  for (const auto& [name, saved] : std::vector<std::pair<std::string, std::string>>{
           {"NO_UPDATE_CHECK", "$previousNoUpdateCheck"}, {"quiet", "$previousQuiet"},
           {"A__B_", "$previousAB"}}) {
    const std::string script =
        CompletionScript(Shell::kPowerShell, "app", true, RequestSetting{name, "true", "Why."});
    // The text after the saved name pins its end as well: "$previousAB" must be followed directly
    // by the assignment, so a longer name would not match.
    EXPECT_NE(script.find(saved + " = $env:" + name + "\n"), std::string::npos) << name;
  }
}

TEST(CompletionScriptTest, ProgramNameIsFilledInEverywhere) {
  // PowerShell registers a script block instead of a named function, which is why the last check
  // expects no "my_tool" there.
  for (Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish, Shell::kPowerShell}) {
    const std::string script =
        CompletionScript(shell, "my-tool", true, RequestSetting{"QUIET", "true", "Quiet."});
    EXPECT_EQ(script.find("{{"), std::string::npos);
    EXPECT_EQ(script.find("zandrel"), std::string::npos);
    EXPECT_NE(script.find("my-tool"), std::string::npos);
    // Function names hold the name with its dash replaced.
    EXPECT_EQ(script.find("my_tool") != std::string::npos, shell != Shell::kPowerShell);
  }
}

// Each POSIX shell's own parser accepts the script (PowerShell is not
// available here).
TEST(CompletionScriptTest, ShellsAcceptTheirScripts) {
  // Each command parses the file without running it, so the program itself need not exist.
  struct Check {
    Shell shell;
    const char* syntax_check;
  };
  for (const Check& check : {Check{Shell::kBash, "bash -n"}, Check{Shell::kZsh, "zsh -n"},
                             Check{Shell::kFish, "fish --no-execute"}}) {
    // The flag also switches descriptions, so two runs per shell cover both forms of the request
    // name and both forms of the template.
    for (bool with_setting : {true, false}) {
      const bool descriptions = with_setting;
      const std::optional<RequestSetting> setting =
          with_setting ? std::optional(RequestSetting{"QUIET", "true", "Quiet."}) : std::nullopt;
      char path[] = "/tmp/zandrel-completion-XXXXXX";
      // mkstemp writes the chosen name into `path`, hence the writable array, and creates the
      // file. Its descriptor is closed because the stream below opens the file by name.
      const int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      close(fd);
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before the shell reads it.
      std::ofstream(path) << CompletionScript(check.shell, "zandrel", descriptions, setting);
      // popen captures standard output only, so the parser's messages on standard error are
      // redirected into it.
      const std::string command = std::string(check.syntax_check) + " " + path + " 2>&1";
      std::string diagnostics;
      // popen starts a shell that runs the command, so a checker that is not installed shows up as
      // a non-zero status from pclose, not as a null pipe, and fails the test.
      if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) diagnostics += buffer;
        EXPECT_EQ(pclose(pipe), 0) << check.syntax_check << ": " << diagnostics;
      } else {
        ADD_FAILURE() << "cannot run " << check.syntax_check;
      }
      // A checker that exits with 0 but prints a warning fails too. These checks are EXPECT, not
      // ASSERT, so the temporary file is removed after a failure as well.
      EXPECT_EQ(diagnostics, "") << check.syntax_check;
      std::remove(path);
    }
  }
}

}  // namespace
}  // namespace zandrel::cli
