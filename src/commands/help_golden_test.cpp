// The help screen of every command of the real tree, compared byte for byte
// with the files in testdata/help. The commands are those the help screens
// lead to, from the root down through each "Available Commands:" listing
// (cli::ListedCommandTree, which the command reference walks too).
//
// After a deliberate change to a help text, run the test with
// ZANDREL_UPDATE_GOLDENS=1 in the environment: it then rewrites the folder
// (one file per command, none for commands that are gone) instead of
// comparing; review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/framework_commands.h"
#include "cli/help.h"
#include "commands/commands.h"
#include "testing/app_runner.h"

namespace zandrel::commands {
namespace {

const std::filesystem::path kGoldenDir = ZANDREL_HELP_GOLDEN_DIR;

std::optional<std::string> ReadGolden(const std::string& name) {
  std::ifstream file(kGoldenDir / name, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The words after the program's name: {"payments", "links", "create"}.
std::vector<std::string> PathBelowRoot(const cli::Command& command) {
  std::vector<std::string> words;
  std::istringstream path(command.CommandPath());
  for (std::string word; path >> word;) words.push_back(word);
  words.erase(words.begin());
  return words;
}

// "zandrel_payments_links_create.txt" for {"payments", "links", "create"}.
std::string GoldenName(const std::vector<std::string>& path) {
  std::string name = "zandrel";
  for (const std::string& word : path) name += "_" + word;
  return name + ".txt";
}

bool UpdateRequested() {
  const char* update = std::getenv("ZANDREL_UPDATE_GOLDENS");
  return update != nullptr && std::string(update) == "1";
}

TEST(HelpGoldenTest, EveryCommandsHelpScreenMatchesItsGolden) {
  testing::AppRunner runner;
  // The configure screen names the configuration file.
  runner.env.env["XDG_CONFIG_HOME"] = "/home/user/.config";
  // The tree as a run sees it, with the commands the framework adds.
  Context ctx{runner.env, runner.transports, runner.build};
  const std::unique_ptr<cli::Command> root = BuildRootCommand(ctx);
  cli::AddHelpCommand(*root);
  cli::AddCompletionCommand(*root);

  const bool update = UpdateRequested();
  if (update) {
    for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir)) {
      if (entry.path().extension() == ".txt") std::filesystem::remove(entry.path());
    }
  }
  std::set<std::string> visited;
  std::vector<std::string> without_golden;
  for (const cli::Command* command : cli::ListedCommandTree(*root)) {
    const std::vector<std::string> path = PathBelowRoot(*command);
    const std::string name = GoldenName(path);
    SCOPED_TRACE(name);
    visited.insert(name);
    std::vector<std::string> args = path;
    args.push_back("--help");
    const testing::RunResult result = runner.Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (update) {
      std::ofstream(kGoldenDir / name, std::ios::binary) << result.out;
    } else if (const std::optional<std::string> golden = ReadGolden(name)) {
      EXPECT_EQ(result.out, *golden);
    } else {
      without_golden.push_back(name);
    }
  }
  std::vector<std::string> without_command;
  for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir)) {
    const std::string name = entry.path().filename().string();
    if (!visited.contains(name)) without_command.push_back(name);
  }
  EXPECT_EQ(without_golden, std::vector<std::string>())
      << "commands without a golden help screen; ZANDREL_UPDATE_GOLDENS=1 writes them";
  EXPECT_EQ(without_command, std::vector<std::string>()) << "golden help screens of no command";
}

}  // namespace
}  // namespace zandrel::commands
