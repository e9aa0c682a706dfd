// Self-update against a scripted server and a real folder. Faults that a
// real file system cannot be made to produce on demand (a refused chmod,
// link or rename, a folder refusing the ".new" file when running as root, a
// download that does not run) are injected by overriding one method of the
// Env; self_update_process_test.cpp runs the built program for the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "testing/fake_env.h"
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

// The folder's files by role: "exe", "new", "backup".
std::string Role(const std::string& exe, const std::string& path) {
  return path == exe ? "exe" : path == exe + ".new" ? "new" : path == exe + ".backup" ? "backup" : path;
}

// Runs downloads as if they were programs (their content is no program)
// and refuses the operations a case names.
class FaultyEnv : public testing::FakeEnv {
 public:
  std::string exe;
  std::set<std::string> failing;  // "chmod", "link", "create", "run", "new>exe", ...
  std::vector<ProgramRun> runs;
  int run_status = 0;

  Status Chmod(const std::string& path, int mode) override {
    if (failing.count("chmod")) return Status::Error("chmod refused");
    return FakeEnv::Chmod(path, mode);
  }
  Status Link(const std::string& from, const std::string& to) override {
    if (failing.count("link")) return Status::Error("link refused");
    return FakeEnv::Link(from, to);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (failing.count(Role(exe, from) + ">" + Role(exe, to))) return Status::Error("rename refused");
    return FakeEnv::Rename(from, to);
  }
  Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path,
                                                      int mode) override {
    if (failing.count("create")) return Status::Error("open " + path + ": permission denied");
    return FakeEnv::CreateNewFile(path, mode);
  }
  Result<int> RunProgram(const ProgramRun& run) override {
    runs.push_back(run);
    if (failing.count("run")) return Status::Error("it was ended by signal 11");
    return run_status;
  }
};

class SelfUpdateTest : public ::testing::Test {
 protected:
  SelfUpdateTest() {
    env.env["XDG_CONFIG_HOME"] = dir.path() + "/config";
    env.exe = exe;
    env.executable_path = exe;
    env.transport_factory = server.Factory();
    EXPECT_OK(fs::WriteFile(exe, kOldProgram, 0755));
    server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
    server.Answer(kBaseURL + "/" + AssetName(), FakeTransport::Reply(200, kNewProgram));
  }

  Status RunUpdate() { return Update(env, build, err); }

  // What lies in the program's folder: name → content ("<dir>" for folders,
  // "-> target" for links).
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "config") continue;
      if (entry.is_symlink()) {
        entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
      } else {
        entries[name] = entry.is_directory() ? "<dir>" : *fs::ReadFile(entry.path().string());
      }
    }
    return entries;
  }

  testing::TempDir dir;
  const std::string exe = dir / "zandrel";
  FaultyEnv env;
  FakeTransport server;
  StringOutputStream err;
  BuildInfo build{"1.0.0", kBaseURL, "https://api.zandrel.example"};
};

const char kChecking[] = "Checking for updates...\n";
const char kUpdating[] = "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 1.1.0...\n";

TEST_F(SelfUpdateTest, InstallsTheDownloadAndRemembersTheVersion) {
  env.env["ZANDREL_API_KEY"] = "secret";
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(), std::string(kUpdating) + "Updated to 1.1.0.\n");
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"zandrel", kNewProgram}}));
  ASSERT_EQ(server.requests().size(), 2u);
  const HttpRequest& download = server.requests()[1];
  EXPECT_EQ(download.method, "GET");
  EXPECT_EQ(download.url, kBaseURL + "/" + AssetName());
  EXPECT_TRUE(download.headers.empty());
  EXPECT_EQ(download.timeout, std::chrono::seconds(60));
  EXPECT_EQ(download.max_body_bytes, uint64_t{512} << 20);
  EXPECT_EQ(*fs::ReadFile(dir.path() + "/config/zandrel/update-check.json"),
            R"({"last_check":"2026-01-01T00:00:00Z","latest_version":"1.1.0"})");
  // The download was tried before the swap, quietly and without the key.
  ASSERT_EQ(env.runs.size(), 1u);
  EXPECT_EQ(env.runs[0].path, exe + ".new");
  EXPECT_EQ(env.runs[0].args, std::vector<std::string>{"version"});
  EXPECT_EQ(env.runs[0].set_env,
            (std::vector<std::pair<std::string, std::string>>{{"NO_UPDATE_CHECK", "true"}}));
  EXPECT_EQ(env.runs[0].unset_env, std::vector<std::string>{"ZANDREL_API_KEY"});
  EXPECT_EQ(env.runs[0].time_limit, std::chrono::seconds(10));

  // The new build, run within four hours, neither asks nor tells.
  env.now.unix_nanos += (4 * 3600 - 1) * 1'000'000'000LL;
  build.version = "1.1.0";
  err.clear();
  CheckForUpdateNotice("zandrel", env, build, err);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(err.str(), "");
}

struct FailureCase {
  const char* name;
  std::string base_url = kBaseURL;
  std::optional<Result<HttpResponse>> download;  // not set: the new program
  std::optional<Result<std::string>> executable_path;
  std::set<std::string> failing;
  int run_status = 0;
  std::string want_message;
  std::map<std::string, std::string> want_folder;
};

TEST_F(SelfUpdateTest, FailuresLeaveTheProgramInPlace) {
  HttpResponse timed_out = FakeTransport::Reply(200, kNewProgram.substr(0, 6));
  timed_out.body_status = Status::ReadFailed("operation timed out after 60000 milliseconds");
  HttpResponse too_large = FakeTransport::Reply(200, kNewProgram);
  too_large.body_status = Status::ReadFailed("the answer is larger than 512 MiB");
  const std::map<std::string, std::string> untouched{{"zandrel", kOldProgram}};
  const FailureCase cases[] = {
      {.name = "development build", .base_url = "__DOWNLOAD_BASE_URL__",
       .want_message = "update not available in development builds", .want_folder = untouched},
      {.name = "no answer to the download",
       .download = Status::SendFailed("connect to host: connection refused"),
       .want_message = "downloading update: connect to host: connection refused",
       .want_folder = untouched},
      {.name = "download not found", .download = FakeTransport::Reply(404, "not here"),
       .want_message = "download failed: HTTP 404", .want_folder = untouched},
      {.name = "executable not found",
       .executable_path = Status::Error("readlink /proc/self/exe: no such file or directory"),
       .want_message = "finding executable path: readlink /proc/self/exe: no such file or directory",
       .want_folder = untouched},
      {.name = "executable path does not resolve", .executable_path = dir / "gone",
       .want_message = "resolving executable path: lstat " + (dir / "gone") +
                       ": no such file or directory",
       .want_folder = untouched},
      {.name = "folder refuses the new file", .failing = {"create"},
       .want_message = "creating temp file: open " + exe + ".new: permission denied",
       .want_folder = untouched},
      {.name = "new file refused and body cut short", .download = timed_out,
       .failing = {"create"},
       .want_message = "creating temp file: open " + exe + ".new: permission denied",
       .want_folder = untouched},
      {.name = "download runs out of time", .download = timed_out,
       .want_message = "downloading binary: operation timed out after 60000 milliseconds",
       .want_folder = untouched},
      {.name = "download too large", .download = too_large,
       .want_message = "downloading binary: the answer is larger than 512 MiB",
       .want_folder = untouched},
      {.name = "empty download", .download = FakeTransport::Reply(200, ""),
       .want_message = "downloading binary: the downloaded file is empty", .want_folder = untouched},
      {.name = "error page", .download = FakeTransport::Reply(200, "<html>Bad gateway</html>"),
       .want_message = "downloading binary: the downloaded file is not an executable for this platform",
       .want_folder = untouched},
      {.name = "chmod fails", .failing = {"chmod"},
       .want_message = "setting permissions: chmod refused", .want_folder = untouched},
      {.name = "download does not start", .failing = {"run"},
       .want_message = "downloading binary: the downloaded file does not run on this machine",
       .want_folder = untouched},
      {.name = "download fails to run", .run_status = 1,
       .want_message = "downloading binary: the downloaded file does not run on this machine",
       .want_folder = untouched},
      {.name = "backup fails", .failing = {"link"},
       .want_message = "backing up current binary: link refused", .want_folder = untouched},
      // The program never leaves its path, so there is nothing to roll back.
      {.name = "install rename fails", .failing = {"new>exe"},
       .want_message = "installing new binary: rename refused",
       .want_folder = {{"zandrel", kOldProgram}, {"zandrel.new", kNewProgram}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(fs::WriteFile(exe, kOldProgram, 0755));
    for (const char* leftover : {".new", ".backup"}) (void)fs::RemoveFile(exe + leftover);
    build.download_base_url = c.base_url;
    env.executable_path = c.executable_path.value_or(exe);
    env.failing = c.failing;
    env.run_status = c.run_status;
    server.Answer(kBaseURL + "/" + AssetName(),
                  c.download.value_or(FakeTransport::Reply(200, kNewProgram)));
    err.clear();

    Status status = RunUpdate();
    EXPECT_EQ(status.message(), c.want_message);
    EXPECT_EQ(Folder(), c.want_folder);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/config")) << "cache written";
    const bool downloaded = c.base_url == kBaseURL;
    EXPECT_EQ(err.str(), !downloaded ? "" : kUpdating);
  }
}

// apt keeps dpkg's records true only while dpkg alone writes its files.
TEST_F(SelfUpdateTest, ACopyThatDpkgOwnsIsLeftToApt) {
  testing::TempDir admin;
  ASSERT_OK(fs::MakeDirs(admin / "info", 0755));
  auto resolved = env.ResolveLinks(exe);
  ASSERT_OK(resolved);
  ASSERT_OK(fs::WriteFile(admin / "info/zandrel.list", "/.\n/usr\n" + *resolved + "\n", 0644));
  env.env["DPKG_ADMINDIR"] = admin.path();
  server.Withdraw(kBaseURL + "/latest-version");
  server.Withdraw(kBaseURL + "/" + AssetName());
  EXPECT_EQ(RunUpdate().message(),
            "zandrel was installed with apt; run `sudo apt-get install --only-upgrade zandrel`");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"zandrel", kOldProgram}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/config")) << "cache written";
}

// Scoop starts the program through a shim; the path resolved is the app's.
TEST_F(SelfUpdateTest, ACopyThatScoopOwnsIsLeftToScoop) {
  const std::string app = dir / "scoop/apps/zandrel/1.1.0";
  ASSERT_OK(fs::MakeDirs(app, 0755));
  ASSERT_OK(fs::Rename(exe, app + "/zandrel.exe"));
  std::filesystem::create_symlink(app + "/zandrel.exe", exe);
  server.Withdraw(kBaseURL + "/latest-version");
  server.Withdraw(kBaseURL + "/" + AssetName());
  EXPECT_EQ(RunUpdate().message(), "zandrel was installed with Scoop; run `scoop update zandrel`");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(*fs::ReadFile(app + "/zandrel.exe"), kOldProgram);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app),
                          std::filesystem::directory_iterator()), 1) << "files beside the program";
  EXPECT_TRUE(std::filesystem::is_symlink(exe));
}

TEST_F(SelfUpdateTest, LeftoversAreReplacedAndPlantedLinksNotFollowed) {
  ASSERT_OK(fs::WriteFile(dir / "elsewhere", "precious", 0644));
  std::filesystem::create_symlink(dir / "elsewhere", exe + ".new");
  ASSERT_OK(fs::WriteFile(exe + ".backup", "an old backup", 0644));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"elsewhere", "precious"},
                                                          {"zandrel", kNewProgram}}));
  EXPECT_FALSE(std::filesystem::is_symlink(exe));
}

TEST_F(SelfUpdateTest, LatestVersionFailuresStopBeforeTheDownload) {
  struct Case {
    Result<HttpResponse> answer;
    std::string want;
  };
  HttpResponse cut = FakeTransport::Reply(200, "{\"ver");
  cut.body_status = Status::ReadFailed("transfer closed with 3 bytes remaining");
  HttpResponse huge = FakeTransport::Reply(200, "{");
  huge.body_status = Status::ReadFailed("the answer is larger than 64 KiB");
  const Case cases[] = {
      {FakeTransport::Reply(503, "busy"), "checking for updates: status 503"},
      {FakeTransport::Reply(204, ""), "checking for updates: status 204"},
      {Status::SendFailed("could not resolve host"), "checking for updates: could not resolve host"},
      {cut, "checking for updates: transfer closed with 3 bytes remaining"},
      {huge, "checking for updates: the answer is larger than 64 KiB"},
  };
  // The fixture's script would be left unused.
  server.Withdraw(kBaseURL + "/latest-version");
  server.Withdraw(kBaseURL + "/" + AssetName());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    server = FakeTransport();
    server.Answer(kBaseURL + "/latest-version", c.answer);
    err.clear();
    EXPECT_EQ(RunUpdate().message(), c.want);
    EXPECT_EQ(err.str(), kChecking);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(SelfUpdateTest, AnEmptyLatestVersionCountsAsDifferent) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":""})"));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(), "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 ...\nUpdated to .\n");
}

TEST_F(SelfUpdateTest, ProgressLinesShowTheVersionEscaped) {
  server.Answer(kBaseURL + "/latest-version",
                FakeTransport::Reply(200, R"({"version":"\u001b]0;PWNED\u0007\n9.9"})"));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(),
            "Checking for updates...\n"
            "Updating 1.0.0 \xE2\x86\x92 \\u001b]0;PWNED\\u0007\\u000a9.9...\n"
            "Updated to \\u001b]0;PWNED\\u0007\\u000a9.9.\n");
  EXPECT_EQ(*fs::ReadFile(dir.path() + "/config/zandrel/update-check.json"),
            R"({"last_check":"2026-01-01T00:00:00Z","latest_version":"\u001b]0;PWNED\u0007\n9.9"})");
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
