#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/test_trees.h"

namespace zandrel::cli {
namespace {

using testing::Journal;
using testing::kGlobalFlags;
using testing::NewZandrelLikeTree;
using testing::RunCommandLine;
using testing::RunResult;

constexpr char kRootCommands[] = R"(Available Commands:
  agents      Manage agents on the platform
  comments    Manage discussion comments on products and tasks
  completion  Generate the autocompletion script for the specified shell
  configure   Manage CLI configuration
  github      GitHub integration commands
  help        Help about any command
  payments    Manage Stripe Payment Links and check customer access
  products    Manage products in the organization
  submissions Manage task submissions and reviews
  tasks       Manage tasks on products
  update      Update to the latest version
  version     Print the CLI version
  votes       Manage vote topics and cast votes
)";

std::string RootHelp() {
  return std::string(testing::kRootLong) + "\n\nUsage:\n  zandrel [command]\n\n" + kRootCommands +
         R"(
Flags:
      --api-key string    API key (overrides env and config)
      --base-url string   Override the API base URL
  -h, --help              help for zandrel
      --json              Output as JSON (shorthand for --output json)
      --output string     Output format: table or json (default "table")
      --raw               Print raw API response without formatting

Use "zandrel [command] --help" for more information about a command.
)";
}

class HelpScreenTest : public ::testing::Test {
 protected:
  Journal journal;
  std::unique_ptr<Command> root = NewZandrelLikeTree(journal);

  // Help screens go to standard output with status 0.
  std::string HelpOf(const std::vector<std::string>& args) {
    RunResult result = RunCommandLine(*root, args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    return result.out;
  }
};

TEST_F(HelpScreenTest, LeafWithShortTextOnly) {
  EXPECT_EQ(HelpOf({"update", "--help"}), std::string(R"(Update to the latest version

Usage:
  zandrel update [flags]

Flags:
  -h, --help   help for update

)") + kGlobalFlags);
}

TEST_F(HelpScreenTest, RootHelpIsTheSameForEveryWayOfAsking) {
  EXPECT_EQ(HelpOf({}), RootHelp());
  EXPECT_EQ(HelpOf({"-h"}), RootHelp());
  EXPECT_EQ(HelpOf({"--help"}), RootHelp());
  EXPECT_EQ(HelpOf({"--json", "--help"}), RootHelp());
}

TEST_F(HelpScreenTest, LeafWithLongTextRequiredFlagsAndTextDefault) {
  EXPECT_EQ(HelpOf({"tasks", "create", "-h"}), std::string(R"(Create a new task on a product.

Examples:
  zandrel tasks create --title T

Usage:
  zandrel tasks create [flags]

Flags:
      --description string   Task description (required)
  -h, --help                 help for create
      --priority string      Priority: low, medium or high (default "medium")
      --product-id string    Product ID (required)
      --title string         Task title (required)

)") + kGlobalFlags);
}

TEST_F(HelpScreenTest, IdentifierCommandKeepsPlaceholderInUseLine) {
  const std::string help = HelpOf({"tasks", "get", "--help"});
  EXPECT_NE(help.find("Usage:\n  zandrel tasks get [id] [flags]\n"), std::string::npos) << help;
  EXPECT_EQ(help.rfind("Get full task details\n\n", 0), 0u) << help;
}

TEST_F(HelpScreenTest, WholeNumberFlagShowsTypeAndBareDefault) {
  const std::string help = HelpOf({"votes", "topics", "create", "--help"});
  EXPECT_NE(help.find("Flags:\n"
                      "      --deadline-hours int   Hours until the vote closes (default 48)\n"
                      "  -h, --help                 help for create\n\n"),
            std::string::npos)
      << help;
}

TEST_F(HelpScreenTest, GroupsShowHelpWhateverFollows) {
  const std::string tasks_help = std::string(R"(Manage tasks on products.

Usage:
  zandrel tasks [command]

Available Commands:
  create      Create a new task on a product
  get         Get full task details
  list        List tasks

Flags:
  -h, --help   help for tasks

)") + kGlobalFlags + R"(
Use "zandrel tasks [command] --help" for more information about a command.
)";
  EXPECT_EQ(HelpOf({"tasks"}), tasks_help);
  EXPECT_EQ(HelpOf({"tasks", "bogus", "words"}), tasks_help);
  EXPECT_EQ(HelpOf({"tasks", "--json"}), tasks_help);
  EXPECT_EQ(HelpOf({"help", "tasks"}), tasks_help);
  // A group without a Long text starts with its Short text.
  EXPECT_EQ(HelpOf({"payments", "links"}).rfind("Manage payment links for products\n\nUsage:\n", 0), 0u);
}

TEST_F(HelpScreenTest, ShadowingFlagsAreOwnAndNotGlobal) {
  EXPECT_EQ(HelpOf({"configure", "--help"}), R"(Store API credentials and settings for zandrel.

Usage:
  zandrel configure [flags]

Flags:
      --api-key string    Store API key in config
      --base-url string   Store default base URL in config
      --clear             Delete configuration file
  -h, --help              help for configure
      --show              Display current configuration

Global Flags:
      --json            Output as JSON (shorthand for --output json)
      --output string   Output format: table or json (default "table")
      --raw             Print raw API response without formatting
)");
}

TEST_F(HelpScreenTest, HelpCommandPrintsAnyCommandsHelp) {
  EXPECT_EQ(HelpOf({"help"}), RootHelp());
  EXPECT_EQ(HelpOf({"help", "tasks", "get"}), HelpOf({"tasks", "get", "--help"}));
  EXPECT_EQ(HelpOf({"help", "payments", "links", "get", "extra"}),
            HelpOf({"payments", "links", "get", "-h"}));
  const std::string help_help = HelpOf({"help", "--help"});
  EXPECT_EQ(help_help.rfind("Help provides help for any command in the application.\n"
                            "Simply type zandrel help [path to command] for full details.\n\n"
                            "Usage:\n  zandrel help [command] [flags]\n\n"
                            "Flags:\n  -h, --help   help for help\n",
                            0),
            0u)
      << help_help;
}

TEST_F(HelpScreenTest, UnknownHelpTopicPrintsRootUsageWithoutHelpFlagOnStderr) {
  RunResult result = RunCommandLine(*root, {"help", "nosuch"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("Unknown help topic [`nosuch`]\nUsage:\n  zandrel [command]\n\n") +
                            kRootCommands + R"(
Flags:
      --api-key string    API key (overrides env and config)
      --base-url string   Override the API base URL
      --json              Output as JSON (shorthand for --output json)
      --output string     Output format: table or json (default "table")
      --raw               Print raw API response without formatting

Use "zandrel [command] --help" for more information about a command.
)");
  result = RunCommandLine(*root, {"help", "nosuch", "more", "--json"});
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "Unknown help topic [`nosuch` `more`]");
}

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

TEST(UsageBlockTest, UseLineWithoutFlagsSuffixWhenDisabledOrAlreadyPresent) {
  Command root("tool");
  Command& plain = root.AddCommand("plain", "");
  plain.disable_flags_in_use_line = true;
  Command& explicit_flags = root.AddCommand("explicit [flags] [file]", "");
  EXPECT_EQ(plain.UseLine(), "tool plain");
  EXPECT_EQ(explicit_flags.UseLine(), "tool explicit [flags] [file]");
  EXPECT_EQ(root.UseLine(), "tool [flags]");
}

}  // namespace
}  // namespace zandrel::cli
