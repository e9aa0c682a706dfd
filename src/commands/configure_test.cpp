/*
 * Runs the configure, version and update commands and checks exit status, both output streams and
 * the config file left on disk. The tests with AppRunner call the program in process, while the
 * race test starts real processes, since it needs two runs at the same moment. ConfigureTest gives
 * each test its own runner, and the runs within one test share its config directory, so later
 * steps build on the file that earlier ones left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/app_runner.h"
#include "testing/subprocess.h"
#include "version/version.h"

namespace zandrel::commands {
namespace {

using testing::AppRunner;

// A missing file reads as an empty string, just like an empty one, so tests that care about the
// difference ask std::filesystem::exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent directories first, because opening a stream does not. The temporary stream is
// closed at the end of the statement, so the next run sees the whole text.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ConfigureTest : public ::testing::Test {
 protected:
  std::string ConfigPath() { return runner.ConfigDir() + "/config.json"; }
  AppRunner runner;
};

// A key given before the command name is stored just like one given after it. The second run names
// only a base URL and must keep the key, because configure loads the file, changes the fields
// given and saves the whole. The file ends up readable and writable by its owner alone.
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
  // --show returns before anything is stored, so the key given beside it is dropped and no file
  // appears.
  auto result = runner.Run({"configure", "--show", "--api-key", "ignored"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Config file: " + ConfigPath() +
                            "\n\n  API Key:   (not set)\n  Base URL:  " +
                            version::ThisBuild().default_base_url + " (default)\n");
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));

  // The upper-case name shows that the key is found whatever its case. Of the five characters in
  // "abcde" the last four stay visible, and the base URL is shown as stored, with its trailing
  // slashes.
  WriteFile(ConfigPath(), R"({"API_KEY":"abcde","base_url":"http://h///"})");
  result = runner.Run({"configure", "--json", "--show"});
  EXPECT_EQ(result.err, "Config file: " + ConfigPath() +
                            "\n\n  API Key:   *bcde\n  Base URL:  http://h///\n");
}

TEST_F(ConfigureTest, WithoutValuesPrintsHelp) {
  // An empty --api-key counts as not given, so both command lines reach the help branch, which
  // prints to standard output and succeeds.
  for (auto args : {std::vector<std::string>{"configure"},
                    std::vector<std::string>{"configure", "--api-key", ""}}) {
    auto result = runner.Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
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
    // The local --base-url has its own help text, so this other description must not be listed,
    // even among the global flags.
    EXPECT_EQ(result.out.find("Override the API base URL"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(ConfigureTest, MalformedFileRefusesStoringUntilCleared) {
  WriteFile(ConfigPath(), "not json");
  // Loading fails before the save, so the unreadable file stays exactly as it was instead of being
  // replaced by one holding only the new key.
  auto result = runner.Run({"configure", "--api-key", "k"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("Error: parsing config: ", 0), 0u) << result.err;
  EXPECT_EQ(ReadFile(ConfigPath()), "not json");

  // --clear is tested before --show and does not parse the file, which makes it the way out of a
  // malformed one. Clearing again with no file also succeeds.
  result = runner.Run({"configure", "--clear", "--show"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Configuration cleared.\n");
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
  EXPECT_EQ(runner.Run({"configure", "--clear"}).err, "Configuration cleared.\n");
  EXPECT_EQ(runner.Run({"configure", "--api-key", "k"}).status, 0);
}

// Two configure runs started together each read the file, change one field
// and write it back; the lock beside the file makes the second read wait for
// the first write, so that neither change is lost.
TEST(ConfigureRace, TwoRunsStartedTogetherKeepBothSettings) {
  // The overlap depends on timing, so one try could pass by luck. Losses are counted over all
  // tries to show how often they happen.
  constexpr int kTries = 30;
  int lost = 0;
  for (int i = 0; i < kTries; ++i) {
    // A fresh home for each try, so a setting left by an earlier one cannot hide a loss.
    testing::TempDir home;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + home.path(), "HOME=" + home.path()};
    const std::string key = "k" + std::to_string(i);
    const std::string url = "https://b" + std::to_string(i) + ".example";
    testing::ProcessResult with_key, with_url;
    std::thread first([&] {
      with_key = testing::RunProcess(ZANDREL_BINARY, {"configure", "--api-key", key}, env);
    });
    std::thread second([&] {
      with_url = testing::RunProcess(ZANDREL_BINARY, {"configure", "--base-url", url}, env);
    });
    // Both joins come before the assertions: a failed ASSERT returns from the test, and destroying
    // a thread not yet joined would terminate the program. The results are also complete only
    // after the join.
    first.join();
    second.join();
    ASSERT_EQ(with_key.status, 0) << with_key.err;
    ASSERT_EQ(with_url.status, 0) << with_url.err;
    if (ReadFile(home.path() + "/zandrel/config.json") !=
        "{\n  \"api_key\": \"" + key + "\",\n  \"base_url\": \"" + url + "\"\n}") {
      ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kTries << " tries";
}

// A lock that stays taken ends configure with a plain error and leaves the
// file alone; the commands that only read take no lock.
TEST_F(ConfigureTest, LockHeldElsewhereIsAPlainError) {
  class BusyEnv : public testing::FakeEnv {
   public:
    Result<std::unique_ptr<FileLock>> LockFile(const std::string& path,
                                               std::chrono::milliseconds) override {
      // Fails at once without using the wait time, so the test does not sit out a timeout, and
      // records the path for the last check.
      locked.push_back(path);
      return Status::Busy("lock " + path + ": still held by another process");
    }
    std::vector<std::string> locked;
  };
  WriteFile(ConfigPath(), R"({"api_key":"old"})");
  BusyEnv env;
  // The same variables and home as the runner's, so that this environment resolves to the file
  // ConfigPath() names.
  env.env = runner.env.env;
  env.home = runner.env.home;
  commands::Context ctx{env, runner.transports, runner.build};
  StringOutputStream out, err;
  IOStreams io{out, err};
  EXPECT_EQ(app::Run({"configure", "--api-key", "new"}, io, ctx), 1);
  EXPECT_EQ(err.str(), "Error: locking config: lock " + ConfigPath() +
                           ".lock: still held by another process\n");
  EXPECT_EQ(ReadFile(ConfigPath()), R"({"api_key":"old"})");
  StringOutputStream show_err;
  IOStreams show_io{out, show_err};
  EXPECT_EQ(app::Run({"configure", "--show"}, show_io, ctx), 0);
  EXPECT_EQ(app::Run({"configure", "--clear"}, show_io, ctx), 0);
  // One entry, from the run that tried to store; --show and --clear succeeded without asking for
  // the lock.
  EXPECT_EQ(env.locked, std::vector<std::string>{ConfigPath() + ".lock"});
}

TEST(VersionCommand, PrintsTheVersionOnly) {
  AppRunner runner;
  // Extra arguments and --json change nothing: the output stays the bare version and a newline.
  for (auto args : {std::vector<std::string>{"version"},
                    std::vector<std::string>{"version", "extra", "--json"}}) {
    auto result = runner.Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "1.0.0\n");
    EXPECT_EQ(result.err, "");
  }
}

// The runner's build counts as a development build, so update ends with status 1 and writes only
// to standard error.
TEST(UpdateCommand, RefusedInDevelopmentBuilds) {
  AppRunner runner;
  auto result = runner.Run({"update"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: update not available in development builds\n");
}

}  // namespace
}  // namespace zandrel::commands
