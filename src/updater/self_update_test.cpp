// Self-update against a scripted server and a real folder. The paths that a
// real file system cannot be made to take on demand (a failing chmod or a
// failing install rename, a download that runs out of time) are reached
// here; self_update_process_test.cpp runs the built program for the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "testing/fake_system.h"
#include "testing/fake_transport.h"
#include "testing/temp_dir.h"
#include "updater/updater.h"
#include "testing/status_matchers.h"

namespace zandrel::updater {
namespace {

using testing::FakeTransport;

const std::string kBaseURL = "https://downloads.zandrel.example/cli";
const std::string kOldProgram = "\x7F" "ELF old program";
const std::string kNewProgram = "\x7F" "ELF new program";

class SelfUpdateTest : public ::testing::Test {
 protected:
  SelfUpdateTest() {
    sys.env["XDG_CONFIG_HOME"] = dir.path() + "/config";
    EXPECT_OK(fs::WriteFile(exe, kOldProgram, 0755));
    server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
    server.Answer(kBaseURL + "/" + AssetName(), FakeTransport::Reply(200, kNewProgram));
  }

  Environment Env() {
    return Environment{sys,     server.Factory(), err,
                       version, base_url,         [this] { return executable_path; }};
  }

  // What lies in the program's folder: name → content ("<dir>" for folders).
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "config") continue;
      entries[name] = entry.is_directory() ? "<dir>" : *fs::ReadFile(entry.path().string());
    }
    return entries;
  }

  testing::TempDir dir;
  const std::string exe = dir / "zandrel";
  testing::FakeSystem sys;
  FakeTransport server;
  StringOutputStream err;
  std::string version = "1.0.0";
  std::string base_url = kBaseURL;
  Result<std::string> executable_path = exe;
};

const char kChecking[] = "Checking for updates...\n";
const char kUpdating[] = "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 1.1.0...\n";

TEST_F(SelfUpdateTest, InstallsTheDownloadAndRemembersTheVersion) {
  Environment env = Env();
  ASSERT_OK(Update(env));
  EXPECT_EQ(err.str(), std::string(kUpdating) + "Updated to 1.1.0.\n");
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"zandrel", kNewProgram}}));
  ASSERT_EQ(server.requests().size(), 2u);
  const HttpRequest& download = server.requests()[1];
  EXPECT_EQ(download.method, "GET");
  EXPECT_EQ(download.url, kBaseURL + "/" + AssetName());
  EXPECT_TRUE(download.headers.empty());
  EXPECT_EQ(download.timeout, std::chrono::seconds(60));
  EXPECT_EQ(*fs::ReadFile(dir.path() + "/config/zandrel/update-check.json"),
            R"({"last_check":"2026-01-01T00:00:00Z","latest_version":"1.1.0"})");

  // The new build, run within four hours, neither asks nor tells.
  sys.now.unix_nanos += (4 * 3600 - 1) * 1'000'000'000LL;
  version = "1.1.0";
  err.clear();
  Environment next = Env();
  CheckForUpdateNotice("zandrel", next);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(err.str(), "");
}

struct FailureCase {
  const char* name;
  std::string base_url = kBaseURL;
  std::optional<Result<HttpResponse>> download;  // not set: the new program
  std::optional<Result<std::string>> executable_path;
  bool chmod_fails = false;
  std::set<std::string> failing_renames;  // "<from>><to>" with "exe", "new", "backup"
  std::string want_message;
  std::map<std::string, std::string> want_folder;
};

TEST_F(SelfUpdateTest, FailuresLeaveTheProgramInPlace) {
  HttpResponse timed_out = FakeTransport::Reply(200, kNewProgram.substr(0, 6));
  timed_out.body_status = Status::ReadFailed("operation timed out after 60000 milliseconds");
  const std::map<std::string, std::string> untouched{{"zandrel", kOldProgram}};
  const FailureCase cases[] = {
      {.name = "development build", .base_url = "__DOWNLOAD_BASE_URL__",
       .want_message = "update not available in development builds", .want_folder = untouched},
      {.name = "no answer to the download",
       .download = Status::SendFailed("connect to host: connection refused"),
       .want_message = "downloading update: connect to host: connection refused",
       .want_folder = untouched},
      {.name = "executable not found",
       .executable_path = Status::Error("readlink /proc/self/exe: no such file or directory"),
       .want_message = "finding executable path: readlink /proc/self/exe: no such file or directory",
       .want_folder = untouched},
      {.name = "executable path does not resolve", .executable_path = dir / "gone",
       .want_message = "resolving executable path: lstat " + (dir / "gone") +
                       ": no such file or directory",
       .want_folder = untouched},
      {.name = "download runs out of time", .download = timed_out,
       .want_message = "downloading binary: operation timed out after 60000 milliseconds",
       .want_folder = untouched},
      {.name = "chmod fails", .chmod_fails = true,
       .want_message = "setting permissions: chmod refused", .want_folder = untouched},
      {.name = "backup rename fails", .failing_renames = {"exe>backup"},
       .want_message = "backing up current binary: rename refused", .want_folder = untouched},
      {.name = "install rename fails, roll-back works", .failing_renames = {"new>exe"},
       .want_message = "installing new binary: rename refused",
       .want_folder = {{"zandrel", kOldProgram}, {"zandrel.new", kNewProgram}}},
      {.name = "install rename and roll-back fail",
       .failing_renames = {"new>exe", "backup>exe"},
       .want_message = "installing new binary: rename refused",
       .want_folder = {{"zandrel.backup", kOldProgram}, {"zandrel.new", kNewProgram}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(fs::WriteFile(exe, kOldProgram, 0755));
    for (const char* leftover : {".new", ".backup"}) (void)fs::RemoveFile(exe + leftover);
    base_url = c.base_url;
    executable_path = c.executable_path.value_or(exe);
    server.Answer(kBaseURL + "/" + AssetName(),
                  c.download.value_or(FakeTransport::Reply(200, kNewProgram)));
    err.clear();
    Environment env = Env();
    if (c.chmod_fails) {
      env.files.chmod = [](const std::string&, int) { return Status::Error("chmod refused"); };
    }
    env.files.rename = [&](const std::string& from, const std::string& to) {
      auto role = [&](const std::string& path) {
        return path == exe ? "exe" : path == exe + ".new" ? "new" : "backup";
      };
      if (c.failing_renames.count(std::string(role(from)) + ">" + role(to))) {
        return Status::Error("rename refused");
      }
      return fs::Rename(from, to);
    };

    Status status = Update(env);
    EXPECT_EQ(status.message(), c.want_message);
    EXPECT_EQ(Folder(), c.want_folder);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/config")) << "cache written";
    const bool downloaded = c.base_url == kBaseURL;
    EXPECT_EQ(err.str(), !downloaded ? "" : kUpdating);
  }
}

TEST_F(SelfUpdateTest, LatestVersionFailureStopsBeforeTheDownload) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(503, "busy"));
  server.Withdraw(kBaseURL + "/" + AssetName());
  Environment env = Env();
  EXPECT_EQ(Update(env).message(), "checking for updates: status 503");
  EXPECT_EQ(err.str(), kChecking);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SelfUpdateTest, AnEmptyLatestVersionCountsAsDifferent) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":""})"));
  Environment env = Env();
  ASSERT_OK(Update(env));
  EXPECT_EQ(err.str(), "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 ...\nUpdated to .\n");
}

#if defined(__linux__) && defined(__x86_64__)
TEST(AssetName, NamesTheLinuxBuild) { EXPECT_EQ(AssetName(), "cli-linux-x64"); }
#endif

#if defined(__linux__)
TEST(LooksLikeExecutable, AcceptsOnlyThisPlatformsFormat) {
  struct Case {
    std::string bytes;
    bool want;
  };
  const Case cases[] = {
      {"\x7F" "ELF\x02\x01\x01", true},
      {"\x7F" "ELF", true},
      {"\x7F" "EL", false},
      {"", false},
      {"MZ\x90\x00", false},
      {"\xCF\xFA\xED\xFE", false},
      {"<!DOCTYPE html><html>Bad gateway</html>", false},
      {" \x7F" "ELF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeExecutable(c.bytes), c.want) << c.bytes;
}
#endif

}  // namespace
}  // namespace zandrel::updater
