#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/app_runner.h"
#include "version/version.h"

namespace zandrel::commands {
namespace {

using testing::AppRunner;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ConfigureTest : public ::testing::Test {
 protected:
  std::string ConfigPath() { return runner.ConfigDir() + "/config.json"; }
  AppRunner runner;
};

TEST_F(ConfigureTest, StoresKeysWhereverTheFlagsStand) {
  auto result = runner.Run({"--api-key", "k1", "configure"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Configuration saved.\n");
  EXPECT_EQ(ReadFile(ConfigPath()), "{\n  \"api_key\": \"k1\"\n}");

  result = runner.Run({"configure", "--base-url", "https://x.example/"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(ConfigPath()),
            "{\n  \"api_key\": \"k1\",\n  \"base_url\": \"https://x.example/\"\n}");
  EXPECT_EQ(std::filesystem::status(ConfigPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConfigureTest, ShowMasksTheKeyAndNamesTheDefault) {
  auto result = runner.Run({"configure", "--show", "--api-key", "ignored"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Config file: " + ConfigPath() +
                            "\n\n  API Key:   (not set)\n  Base URL:  " +
                            version::ThisBuild().default_base_url + " (default)\n");
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));

  WriteFile(ConfigPath(), R"({"API_KEY":"abcde","base_url":"http://h///"})");
  result = runner.Run({"configure", "--json", "--show"});
  EXPECT_EQ(result.err, "Config file: " + ConfigPath() +
                            "\n\n  API Key:   *bcde\n  Base URL:  http://h///\n");
}

TEST_F(ConfigureTest, WithoutValuesPrintsHelp) {
  for (auto args : {std::vector<std::string>{"configure"},
                    std::vector<std::string>{"configure", "--api-key", ""}}) {
    auto result = runner.Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Store API credentials and settings for zandrel.\n\n"
                               "Configuration is stored at: " +
                                   ConfigPath() +
                                   "\n\nPrecedence for API key: --api-key flag > "
                                   "ZANDREL_API_KEY env var > config file\n\nUsage:\n",
                               0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("      --api-key string    Store API key in config\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("Global Flags:\n      --json "), std::string::npos);
    EXPECT_EQ(result.out.find("Override the API base URL"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(ConfigureTest, MalformedFileRefusesStoringUntilCleared) {
  WriteFile(ConfigPath(), "not json");
  auto result = runner.Run({"configure", "--api-key", "k"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("Error: parsing config: ", 0), 0u) << result.err;
  EXPECT_EQ(ReadFile(ConfigPath()), "not json");

  result = runner.Run({"configure", "--clear", "--show"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Configuration cleared.\n");
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
  EXPECT_EQ(runner.Run({"configure", "--clear"}).err, "Configuration cleared.\n");
  EXPECT_EQ(runner.Run({"configure", "--api-key", "k"}).status, 0);
}

TEST(VersionCommand, PrintsTheVersionOnly) {
  AppRunner runner;
  for (auto args : {std::vector<std::string>{"version"},
                    std::vector<std::string>{"version", "extra", "--json"}}) {
    auto result = runner.Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "1.0.0\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(UpdateCommand, RefusedInDevelopmentBuilds) {
  AppRunner runner;
  auto result = runner.Run({"update"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: update not available in development builds\n");
}

}  // namespace
}  // namespace zandrel::commands
