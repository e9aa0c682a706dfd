// The help screen of every command of the real tree, compared byte for byte
// with the files in testdata/help (written by scripts/update-help-goldens.sh
// and reviewed). The commands are found the way a user finds them: from the
// root's help screen down through each "Available Commands:" listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// "zandrel_payments_links_create.txt" for {"payments", "links", "create"}.
std::string GoldenName(const std::vector<std::string>& path) {
  std::string name = "zandrel";
  for (const std::string& word : path) name += "_" + word;
  return name + ".txt";
}

// The first word of each line of the "Available Commands:" listing.
std::vector<std::string> ListedCommands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool listing = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Available Commands:") {
      listing = true;
    } else if (listing && line.empty()) {
      break;
    } else if (listing) {
      std::istringstream words(line);
      names.emplace_back();
      words >> names.back();
    }
  }
  return names;
}

TEST(HelpGoldenTest, EveryCommandsHelpScreenMatchesItsGolden) {
  testing::AppRunner runner;
  // The configure screen names the configuration file.
  runner.env.env["XDG_CONFIG_HOME"] = "/home/user/.config";
  std::set<std::string> visited;
  std::vector<std::string> without_golden;
  std::vector<std::vector<std::string>> pending = {{}};
  while (!pending.empty()) {
    const std::vector<std::string> path = pending.back();
    pending.pop_back();
    const std::string name = GoldenName(path);
    SCOPED_TRACE(name);
    visited.insert(name);
    std::vector<std::string> args = path;
    args.push_back("--help");
    const testing::RunResult result = runner.Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (const std::optional<std::string> golden = ReadGolden(name)) {
      EXPECT_EQ(result.out, *golden);
    } else {
      without_golden.push_back(name);
    }
    for (const std::string& child : ListedCommands(result.out)) {
      pending.push_back(path);
      pending.back().push_back(child);
    }
  }
  std::vector<std::string> without_command;
  for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir)) {
    const std::string name = entry.path().filename().string();
    if (!visited.contains(name)) without_command.push_back(name);
  }
  EXPECT_EQ(without_golden, std::vector<std::string>())
      << "commands without a golden help screen; scripts/update-help-goldens.sh writes them";
  EXPECT_EQ(without_command, std::vector<std::string>()) << "golden help screens of no command";
}

}  // namespace
}  // namespace zandrel::commands
