/*
 * Compares help output with literal expected screens, mostly byte for byte, so a changed blank,
 * column or flag order shows up as a failure. The fixture's tests send whole command lines through
 * a sample command tree and check what reaches each output stream. The later tests skip the run
 * and call the block builders and use lines directly on small trees or flag lists. Text shared by
 * several screens sits in constants, so a change to the sample tree's root has to be matched
 * there.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace zandrel::cli {
namespace {

using testing::Journal;
using testing::kGlobalFlags;
using testing::NewTestTree;
using testing::RunCommandLine;
using testing::RunResult;

// Shared by the root's help screen and the unknown-topic output. The longest name, completion, has
// 10 characters, so the minimum column of 11 applies and, with the separating blank, texts start
// two blanks after it.
constexpr char kRootCommands[] = R"(Available Commands:
  completion  Generate the autocompletion script for the specified shell
  config      Manage settings
  copy        Copy a file
  files       Work with files
  help        Help about any command
  polls       Run polls
  upgrade     Upgrade to the latest release
  users       Manage users
  version     Print the version
)";

// The root inherits nothing, so its flags stand under "Flags:" and there is no "Global Flags:"
// block. The longest left part, "      --format string", is 21 characters, which puts the usage
// texts after 24. There is no "app [flags]" line because that line needs a handler.
std::string RootHelp() {
  return std::string(testing::kRootLong) + "\n\nUsage:\n  app [command]\n\n" + kRootCommands +
         R"(
Flags:
      --format string   Output format (default "plain")
  -h, --help            help for app
      --json            Shorthand for --format json
      --raw             Unformatted output
      --server string   Server address
      --token string    Access token

Use "app [command] --help" for more information about a command.
)";
}

class HelpScreenTest : public ::testing::Test {
 protected:
  // Must stay declared before root: members are initialized in declaration order, and the tree is
  // built with the journal.
  Journal journal;
  std::unique_ptr<Command> root = NewTestTree(journal);

  // Help screens go to standard output with status 0.
  std::string HelpOf(const std::vector<std::string>& args) {
    RunResult result = RunCommandLine(*root, args);
    // These are EXPECT checks because the fatal ASSERT forms work only in functions that return
    // void.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    return result.out;
  }
};

// A leaf has no subcommands, so both the listing and the closing hint line are missing and the
// global flags end the screen.
TEST_F(HelpScreenTest, LeafWithShortTextOnly) {
  EXPECT_EQ(HelpOf({"upgrade", "--help"}), std::string(R"(Upgrade to the latest release

Usage:
  app upgrade [flags]

Flags:
  -h, --help   help for upgrade

)") + kGlobalFlags);
}

// Giving --json as well changes nothing, since the screen is built from the declarations and not
// from the values of the run.
TEST_F(HelpScreenTest, RootHelpIsTheSameForEveryWayOfAsking) {
  EXPECT_EQ(HelpOf({}), RootHelp());
  EXPECT_EQ(HelpOf({"-h"}), RootHelp());
  EXPECT_EQ(HelpOf({"--help"}), RootHelp());
  EXPECT_EQ(HelpOf({"--json", "--help"}), RootHelp());
}

// The run leaves out the flags described as required and must still end with status 0, so asking
// for help takes precedence over their absence. Here --owner-id sets the column: its left part is
// 23 characters, so usage texts start after 26. The text default is shown in quotes.
TEST_F(HelpScreenTest, LeafWithLongTextRequiredFlagsAndTextDefault) {
  EXPECT_EQ(HelpOf({"files", "create", "-h"}), std::string(R"(Create a file.

Examples:
  app files create --title T

Usage:
  app files create [flags]

Flags:
      --body string       File body (required)
  -h, --help              help for create
      --mode string       Mode: fast or safe (default "fast")
      --owner-id string   Owner ID (required)
      --title string      File title (required)

)") + kGlobalFlags);
}

TEST_F(HelpScreenTest, IdentifierCommandKeepsPlaceholderInUseLine) {
  const std::string help = HelpOf({"files", "get", "--help"});
  EXPECT_NE(help.find("Usage:\n  app files get [id] [flags]\n"), std::string::npos) << help;
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // check.
  EXPECT_EQ(help.rfind("Show one file\n\n", 0), 0u) << help;
}

TEST_F(HelpScreenTest, WholeNumberFlagShowsTypeAndBareDefault) {
  const std::string help = HelpOf({"polls", "questions", "create", "--help"});
  // The final blank line is part of the match, which pins --hours as the last row of its block.
  // Unlike a text default, 48 carries no quotes.
  EXPECT_NE(help.find("Flags:\n"
                      "  -h, --help        help for create\n"
                      "      --hours int   Hours until the poll closes (default 48)\n\n"),
            std::string::npos)
      << help;
}

// Left-over words are an error only when the walk stops at the root, so "files bogus words" still
// prints the group's help with status 0. In the expected text, the line feed that opens the last
// raw string makes the blank line before the closing hint.
TEST_F(HelpScreenTest, GroupsShowHelpWhateverFollows) {
  const std::string files_help = std::string(R"(Work with files.

Usage:
  app files [command]

Available Commands:
  create      Create a file
  get         Show one file
  list        List files

Flags:
  -h, --help   help for files

)") + kGlobalFlags + R"(
Use "app files [command] --help" for more information about a command.
)";
  EXPECT_EQ(HelpOf({"files"}), files_help);
  EXPECT_EQ(HelpOf({"files", "bogus", "words"}), files_help);
  EXPECT_EQ(HelpOf({"files", "--json"}), files_help);
  EXPECT_EQ(HelpOf({"help", "files"}), files_help);
  // A group without a Long text starts with its Short text.
  EXPECT_EQ(HelpOf({"polls", "questions"}).rfind("Manage questions\n\nUsage:\n", 0), 0u);
}

// The command declares its own --server and --token, so these two must vanish from the global
// block while the other global flags stay. Otherwise the screen would list the same name twice
// with different meanings.
TEST_F(HelpScreenTest, ShadowingFlagsAreOwnAndNotGlobal) {
  EXPECT_EQ(HelpOf({"config", "--help"}), R"(Store settings for app.

Usage:
  app config [flags]

Flags:
      --clear           Delete the settings
  -h, --help            help for config
      --server string   Store the server
      --show            Show the settings
      --token string    Store the token

Global Flags:
      --format string   Output format (default "plain")
      --json            Shorthand for --format json
      --raw             Unformatted output
)");
}

// Without further words the lookup stays at the root, hence the root's screen. The word extra
// names no subcommand of get, so the walk stops there and get's help is printed as if the word
// were absent.
TEST_F(HelpScreenTest, HelpCommandPrintsAnyCommandsHelp) {
  EXPECT_EQ(HelpOf({"help"}), RootHelp());
  EXPECT_EQ(HelpOf({"help", "files", "get"}), HelpOf({"files", "get", "--help"}));
  EXPECT_EQ(HelpOf({"help", "polls", "questions", "get", "extra"}),
            HelpOf({"polls", "questions", "get", "-h"}));
  const std::string help_help = HelpOf({"help", "--help"});
  // Only the beginning is compared, because the global flags follow.
  EXPECT_EQ(help_help.rfind("Help provides help for any command in the application.\n"
                            "Simply type app help [path to command] for full details.\n\n"
                            "Usage:\n  app help [command] [flags]\n\n"
                            "Flags:\n  -h, --help   help for help\n",
                            0),
            0u)
      << help_help;
}

// Nothing may reach standard output here, yet the status stays 0. The usage block is the root's
// without its description and without the -h row; the column does not move, since --format string
// was already the longest left part.
TEST_F(HelpScreenTest, UnknownHelpTopicPrintsRootUsageWithoutHelpFlagOnStderr) {
  RunResult result = RunCommandLine(*root, {"help", "nosuch"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("Unknown help topic [`nosuch`]\nUsage:\n  app [command]\n\n") +
                            kRootCommands + R"(
Flags:
      --format string   Output format (default "plain")
      --json            Shorthand for --format json
      --raw             Unformatted output
      --server string   Server address
      --token string    Access token

Use "app [command] --help" for more information about a command.
)");
  // The flag word --json is not part of the topic, so only the two positional words are quoted in
  // the message.
  result = RunCommandLine(*root, {"help", "nosuch", "more", "--json"});
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "Unknown help topic [`nosuch` `more`]");
}

// The quotes and the line feed inside the first default are escaped, so they cannot break the row,
// while the real line break in the last usage text continues at the column. The longest left parts
// have 20 characters, so that column starts after 23.
TEST(FlagBlockTest, AlignsUsageAndShowsDefaultsPerKind) {
  Flag multi_line = TextFlag("query", "first line\nsecond line");
  EXPECT_EQ(FlagBlock({TextFlag("a", "text with default", "say \"hi\"\n"),
                       IntFlag("count", "negative default", -3), BoolFlag("on", "on by default", true),
                       BoolFlag("off", "off by default"), TextFlag("empty", "no default"), multi_line}),
            "      --a string       text with default (default \"say \\\"hi\\\"\\n\")\n"
            "      --count int      negative default (default -3)\n"
            "      --on             on by default (default true)\n"
            "      --off            off by default\n"
            "      --empty string   no default\n"
            "      --query string   first line\n"
            "                       second line");
  // Trailing white space of the block goes, including an empty last usage.
  EXPECT_EQ(FlagBlock({BoolFlag("x", "")}), "      --x");
}

// The 16-character name exceeds the minimum of 11 and is followed by a single blank. Two children
// must not be listed: the hidden one, and empty-group, which has neither a handler nor
// subcommands.
TEST(UsageBlockTest, NameColumnGrowsWithLongestSubcommandName) {
  Command root("tool");
  root.AddCommand("a-very-long-name", "Long one").handler = [](Invocation&) { return Status::OK(); };
  root.AddCommand("b", "Short one").handler = [](Invocation&) { return Status::OK(); };
  Command& hidden = root.AddCommand("secret", "Hidden one");
  hidden.handler = [](Invocation&) { return Status::OK(); };
  hidden.hidden = true;
  root.AddCommand("empty-group", "No runnable children");
  EXPECT_EQ(UsageBlock(root), R"(Usage:
  tool [command]

Available Commands:
  a-very-long-name Long one
  b                Short one

Flags:
  -h, --help   help for tool

Use "tool [command] --help" for more information about a command.
)");
}

// The suffix depends on the use string and the disabling field, not on a handler: the root has
// none and still yields "tool [flags]". Leaving that line out for such commands is up to the usage
// block.
TEST(UsageBlockTest, UseLineWithoutFlagsSuffixWhenDisabledOrAlreadyPresent) {
  Command root("tool");
  // This reference is used again after the next AddCommand, so commands must keep their address
  // while the list of children grows.
  Command& plain = root.AddCommand("plain", "");
  plain.disable_flags_in_use_line = true;
  Command& explicit_flags = root.AddCommand("explicit [flags] [file]", "");
  EXPECT_EQ(plain.UseLine(), "tool plain");
  EXPECT_EQ(explicit_flags.UseLine(), "tool explicit [flags] [file]");
  EXPECT_EQ(root.UseLine(), "tool [flags]");
}

}  // namespace
}  // namespace zandrel::cli
