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

#include "crypto/signature.h"
#include "testing/fake_env.h"
#include "testing/fake_transport.h"
#include "testing/release_signer.h"
#include "testing/temp_dir.h"
#include "testing/test_build.h"
#include "updater/updater.h"
#include "testing/status_matchers.h"

namespace zandrel::updater {
namespace {

using testing::FakeTransport;
using testing::RealEnv;

const std::string kBaseURL = "https://downloads.zandrel.example/cli";
// Both begin with the bytes that LooksLikeExecutable() accepts and have the same length, so only
// the content tells which one is installed.
const std::string kOldProgram = "\x7F" "ELF old program";
const std::string kNewProgram = "\x7F" "ELF new program";

// The real file, except that its rename into place is refused when asked.
class FaultyFile : public WritableFile {
 public:
  // Takes over the real file; whether the rename fails is fixed when the file is created.
  FaultyFile(std::unique_ptr<WritableFile> file, bool refuse_rename)
      : file_(std::move(file)), refuse_rename_(refuse_rename) {}
  Status Append(std::string_view data) override { return file_->Append(data); }
  Status Sync() override { return file_->Sync(); }
  Status Close() override { return file_->Close(); }
  Status Seal() override { return file_->Seal(); }
  // A refusal returns before the real file is touched, so the data stays on disk under its
  // temporary name.
  Status RenameTo(const std::string& to) override {
    if (refuse_rename_) return Status::Error("rename refused");
    return file_->RenameTo(to);
  }

 private:
  std::unique_ptr<WritableFile> file_;
  bool refuse_rename_;
};

// Runs downloads as if they were programs (their content is no program)
// and refuses the operations a case names.
class FaultyEnv : public testing::FakeEnv {
 public:
  // Looked up when an operation is called, so a test can change it between runs. "new>exe" is the
  // exception: it is read when the file is created and kept in the FaultyFile.
  std::set<std::string> failing;  // "chmod", "link", "create", "run", "new>exe" (the install)
  // Each attempt in order, including those that are refused.
  std::vector<ProgramRun> runs;
  int run_status = 0;
  // Matches the version in the signed answers. Updates without a release key are not held to it:
  // the test with an empty version succeeds with this output.
  std::string run_output = "1.1.0\n";

  Status Chmod(const std::string& path, int mode) override {
    if (failing.count("chmod")) return Status::Error("chmod refused");
    return FakeEnv::Chmod(path, mode);
  }
  Status Link(const std::string& from, const std::string& to) override {
    if (failing.count("link")) return Status::Error("link refused");
    return FakeEnv::Link(from, to);
  }
  Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path,
                                                      int mode) override {
    // The refusal includes the path, so the tests can check which file the updater tried to
    // create.
    if (failing.count("create")) return Status::Error("open " + path + ": permission denied");
    auto file = FakeEnv::CreateNewFile(path, mode);
    if (!file.ok()) return file.status();
    // The file has really been created at this point; the wrapper changes nothing but the rename.
    return std::unique_ptr<WritableFile>(
        std::make_unique<FaultyFile>(std::move(*file), failing.count("new>exe") > 0));
  }
  // Nothing is started. The request is recorded before a refusal, and the answer comes from
  // run_status and run_output.
  Result<ProgramExit> RunProgram(const ProgramRun& run) override {
    runs.push_back(run);
    if (failing.count("run")) return Status::Error("it was ended by signal 11");
    return ProgramExit{run_status, run_output};
  }
};

// Each test starts with the old program installed and a server that offers 1.1.0, so a test only
// scripts what it changes. The members are initialised in the order declared, which matters
// because exe is built from dir.
class SelfUpdateTest : public ::testing::Test {
 protected:
  SelfUpdateTest() {
    // Puts the cache inside the test folder, where Folder() skips it and the tests look for it
    // separately.
    env.env["XDG_CONFIG_HOME"] = dir.path() + "/config";
    env.executable_path = exe;
    EXPECT_OK(RealEnv().WriteFile(exe, kOldProgram, 0755));
    // A test that answers the same address again gets its own answer instead. Tests that expect no
    // request withdraw these two.
    server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
    server.Answer(kBaseURL + "/" + AssetName(), FakeTransport::Reply(200, kNewProgram));
  }

  // Error output adds up in err across calls, so a test that updates more than once clears it
  // first.
  Status RunUpdate() { return Update(env, server.Factory(), build, err); }

  // What lies in the program's folder: name → content ("<dir>" for folders,
  // "-> target" for links).
  std::map<std::string, std::string> Folder() const {
    // Lists only the top level; a folder appears as "<dir>" without its content.
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "config") continue;
      // Checked first because is_directory() follows links and would hide a link to a folder.
      if (entry.is_symlink()) {
        entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
      } else {
        entries[name] = entry.is_directory() ? "<dir>" : *RealEnv().ReadFile(entry.path().string(), kNoSizeLimit);
      }
    }
    return entries;
  }

  testing::TempDir dir;
  // The path that the environment reports as the running program; it must be declared after dir.
  const std::string exe = dir / "zandrel";
  FaultyEnv env;
  FakeTransport server;
  StringOutputStream err;
  BuildInfo build = testing::TestBuild(kBaseURL);
};

// The output when the update stops at the version check; kUpdating is what appears once a
// different version has been accepted.
const char kChecking[] = "Checking for updates...\n";
const char kUpdating[] = "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 1.1.0...\n";

TEST_F(SelfUpdateTest, InstallsTheDownloadAndRemembersTheVersion) {
  // Set so that the checks below mean something: the download request carries no headers, and only
  // PATH is passed to the trial run, so the key must show up in neither.
  env.env["ZANDREL_API_KEY"] = "secret";
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(), std::string(kUpdating) + "Updated to 1.1.0.\n");
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"zandrel", kNewProgram}}));
  // An ASSERT, because the next line reads the second entry.
  ASSERT_EQ(server.requests().size(), 2u);
  const HttpRequest& download = server.requests()[1];
  EXPECT_EQ(download.method, "GET");
  EXPECT_EQ(download.url, kBaseURL + "/" + AssetName());
  EXPECT_TRUE(download.headers.empty());
  EXPECT_EQ(download.timeout, std::chrono::seconds(60));
  // 512 shifted left by 20 bits is 512 MiB, or 536870912 bytes.
  EXPECT_EQ(download.max_body_bytes, uint64_t{512} << 20);
  EXPECT_TRUE(download.https_only_redirects);
  EXPECT_TRUE(server.requests()[0].https_only_redirects);
  // The time comes from the environment's own clock, not from the system, so the text can be
  // compared exactly.
  EXPECT_EQ(*RealEnv().ReadFile(dir.path() + "/config/zandrel/update-check.json", kNoSizeLimit),
            R"({"last_check":"2026-01-01T00:00:00Z","latest_version":"1.1.0"})");
  // The download was tried before the swap, quietly, with nothing of the
  // user's: only PATH passes, and the home is an empty folder of its own.
  ASSERT_EQ(env.runs.size(), 1u);
  // The trial runs the file under its temporary name, while the old program is still in place.
  EXPECT_EQ(env.runs[0].path, exe + ".new");
  EXPECT_EQ(env.runs[0].args, std::vector<std::string>{"version"});
  EXPECT_EQ(env.runs[0].pass_env, std::vector<std::string>{"PATH"});
  EXPECT_EQ(env.runs[0].set_env,
            (std::vector<std::pair<std::string, std::string>>{{"NO_UPDATE_CHECK", "true"}}));
  EXPECT_TRUE(env.runs[0].empty_home);
  EXPECT_EQ(env.runs[0].time_limit, std::chrono::seconds(10));

  // The new build, run within four hours, neither asks nor tells.
  env.now.unix_nanos += (4 * 3600 - 1) * 1'000'000'000LL;
  // Stands for the newly installed program starting. The cache written by the update counts as a
  // recent check, so no third request is made.
  build.version = "1.1.0";
  err.clear();
  CheckForUpdateNotice("zandrel", env, server.Factory(), build, err);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(err.str(), "");
}

// One way for an update to fail. Fields left out keep the working setup, so each row breaks only
// what it names.
struct FailureCase {
  const char* name;
  std::string base_url = kBaseURL;
  // Holds either an answer or a failure to get one. An answer can still carry an error in its
  // body_status, for a transfer that broke off after the status line.
  std::optional<Result<HttpResponse>> download;  // not set: the new program
  // Not set means the installed program; otherwise another path or an error in finding it.
  std::optional<Result<std::string>> executable_path;
  std::set<std::string> failing;
  int run_status = 0;
  std::string want_message;
  std::map<std::string, std::string> want_folder;
};

TEST_F(SelfUpdateTest, FailuresLeaveTheProgramInPlace) {
  // The first six bytes still begin with the executable magic, so the beginning looks right and
  // only body_status shows that the rest is missing.
  HttpResponse timed_out = FakeTransport::Reply(200, kNewProgram.substr(0, 6));
  timed_out.body_status = Status::ReadFailed("operation timed out after 60000 milliseconds");
  // The whole program with an error attached: the error has to win even when the content would
  // pass.
  HttpResponse too_large = FakeTransport::Reply(200, kNewProgram);
  too_large.body_status = Status::ReadFailed("the answer is larger than 512 MiB");
  const std::map<std::string, std::string> untouched{{"zandrel", kOldProgram}};
  // Some rows fix the order of the steps. With the new file refused and the body cut short, the
  // message is about the file, so creating it comes before the body's error is reported. With the
  // install refused, .new stays behind, while the failures before that step leave only the old
  // program.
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
    // Restores content and mode, in case the previous row changed them.
    ASSERT_OK(RealEnv().WriteFile(exe, kOldProgram, 0755));
    // The row with the refused install leaves a .new file. Usually there is nothing to remove, so
    // the result is ignored on purpose.
    for (const char* leftover : {".new", ".backup"}) (void)RealEnv().RemoveFile(exe + leftover);
    build.download_base_url = c.base_url;
    env.executable_path = c.executable_path.value_or(exe);
    // Replaces the whole set, so no fault carries over from the previous row.
    env.failing = c.failing;
    env.run_status = c.run_status;
    server.Answer(kBaseURL + "/" + AssetName(),
                  c.download.value_or(FakeTransport::Reply(200, kNewProgram)));
    err.clear();

    Status status = RunUpdate();
    // The message comes back in the status and is not printed: the output checked below has no
    // error line.
    EXPECT_EQ(status.message(), c.want_message);
    EXPECT_EQ(Folder(), c.want_folder);
    // No row may write the cache, so the folder must not exist after any of them and the loop has
    // no need to clear it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/config")) << "cache written";
    // Only the development build stops before the first line is printed. Even the rows without a
    // usable executable path get as far as the updating line.
    const bool downloaded = c.base_url == kBaseURL;
    EXPECT_EQ(err.str(), !downloaded ? "" : kUpdating);
  }
}

// apt keeps dpkg's records true only while dpkg alone writes its files.
TEST_F(SelfUpdateTest, ACopyThatDpkgOwnsIsLeftToApt) {
  // A separate folder, so that it does not show up in Folder().
  testing::TempDir admin;
  ASSERT_OK(RealEnv().MakeDirs(admin / "info", 0755));
  // The list has to name the program by its resolved path, because the temporary folder may lie
  // behind a link.
  auto resolved = env.ResolveLinks(exe);
  ASSERT_OK(resolved);
  // One path per line, with folders listed as well, so the program's path has to be found among
  // other entries.
  ASSERT_OK(RealEnv().WriteFile(admin / "info/zandrel.list", "/.\n/usr\n" + *resolved + "\n", 0644));
  // Points the search at the made-up records instead of those of the machine running the test.
  env.env["DPKG_ADMINDIR"] = admin.path();
  // No request is expected: the refusal has to come before the version check, which is why the
  // output stays empty too.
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
  ASSERT_OK(RealEnv().MakeDirs(app, 0755));
  // The program moves into the app folder and a link takes its old place, so the environment still
  // reports exe while the file behind it lies under scoop/apps.
  ASSERT_OK(RealEnv().Rename(exe, app + "/zandrel.exe"));
  std::filesystem::create_symlink(app + "/zandrel.exe", exe);
  server.Withdraw(kBaseURL + "/latest-version");
  server.Withdraw(kBaseURL + "/" + AssetName());
  EXPECT_EQ(RunUpdate().message(), "zandrel was installed with Scoop; run `scoop update zandrel`");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(*RealEnv().ReadFile(app + "/zandrel.exe", kNoSizeLimit), kOldProgram);
  // Exactly one entry means that neither a .new nor a .backup file was left in the app folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app),
                          std::filesystem::directory_iterator()), 1) << "files beside the program";
  // The link must survive as a link; installing over it would have put a plain file in its place.
  EXPECT_TRUE(std::filesystem::is_symlink(exe));
}

TEST_F(SelfUpdateTest, LeftoversAreReplacedAndPlantedLinksNotFollowed) {
  ASSERT_OK(RealEnv().WriteFile(dir / "elsewhere", "precious", 0644));
  // If the updater opened this name and wrote to it, the download would land in elsewhere and
  // destroy "precious".
  std::filesystem::create_symlink(dir / "elsewhere", exe + ".new");
  ASSERT_OK(RealEnv().WriteFile(exe + ".backup", "an old backup", 0644));
  ASSERT_OK(RunUpdate());
  // The list is complete, so the old backup and the planted link must both be gone.
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"elsewhere", "precious"},
                                                          {"zandrel", kNewProgram}}));
  // Renaming the planted link into place would have made the program path a link; it has to be the
  // file that the updater wrote.
  EXPECT_FALSE(std::filesystem::is_symlink(exe));
}

// Each answer must end the update with its own message after the version request and before
// anything is downloaded. A 204 is refused like a 503, although it belongs to the success codes.
TEST_F(SelfUpdateTest, LatestVersionFailuresStopBeforeTheDownload) {
  struct Case {
    Result<HttpResponse> answer;
    std::string want;
  };
  // The status is 200 and the JSON is incomplete. The message has to name the broken transfer, not
  // the JSON error that follows from it.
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
    // A new transport also forgets earlier requests, so the count below is for this case alone.
    // RunUpdate() asks for the factory afterwards and so gets the new one.
    server = FakeTransport();
    server.Answer(kBaseURL + "/latest-version", c.answer);
    err.clear();
    EXPECT_EQ(RunUpdate().message(), c.want);
    // Only the first line appears, so the update stopped before it announced a version.
    EXPECT_EQ(err.str(), kChecking);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// The version is compared for being different, not for being newer or well formed, so "" against
// 1.0.0 starts an update and leaves gaps in the messages.
TEST_F(SelfUpdateTest, AnEmptyLatestVersionCountsAsDifferent) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":""})"));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(), "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 ...\nUpdated to .\n");
}

// Once the JSON is decoded, the version holds an escape sequence that would set the terminal's
// title, and a line break. Both have to reach the output as visible text.
TEST_F(SelfUpdateTest, ProgressLinesShowTheVersionEscaped) {
  server.Answer(kBaseURL + "/latest-version",
                FakeTransport::Reply(200, R"({"version":"\u001b]0;PWNED\u0007\n9.9"})"));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(),
            "Checking for updates...\n"
            "Updating 1.0.0 \xE2\x86\x92 \\u001b]0;PWNED\\u0007\\u000a9.9...\n"
            "Updated to \\u001b]0;PWNED\\u0007\\u000a9.9.\n");
  // The cache keeps the version unchanged and uses JSON's own escapes, so the line break is
  // written as \n here, unlike in the progress lines.
  EXPECT_EQ(*RealEnv().ReadFile(dir.path() + "/config/zandrel/update-check.json", kNoSizeLimit),
            R"({"last_check":"2026-01-01T00:00:00Z","latest_version":"\u001b]0;PWNED\u0007\n9.9"})");
}

// A build with a release key and a release time, against a server whose
// latest-version answer is signed by that key (or not) and names the
// download's size and hash.
class SignedUpdateTest : public SelfUpdateTest {
 protected:
  // The base constructor has already scripted the unsigned answers, so they are withdrawn and each
  // test supplies its own. With release_keys set, a new version also needs a signature, and its
  // release time must be later than release_time.
  SignedUpdateTest() {
    build.release_keys = signer.PublicKeyPem();
    build.release_time = "2026-01-01T00:00:00Z";
    server.Withdraw(kBaseURL + "/latest-version");
    server.Withdraw(kBaseURL + "/" + AssetName());
  }

  // Builds the answer as text, since the signature covers these exact bytes. The hash and size are
  // taken from program, so a test can describe one file and serve another. For kNewProgram, which
  // has 16 bytes, the text ends in "size":16 and three closing braces.
  static std::string Answer(const std::string& released, const std::string& asset,
                            const std::string& program) {
    auto hash = crypto::Sha256::New();
    // EXPECT rather than ASSERT, because the function returns a value.
    EXPECT_OK(hash);
    (*hash)->Update(program);
    return R"({"version":"1.1.0","released":")" + released + R"(","assets":{")" + asset +
           R"(":{"sha256":")" + crypto::Hex((*hash)->Finish()) +
           R"(","size":)" + std::to_string(program.size()) + "}}}";
  }

  testing::ReleaseSigner signer;
};

TEST_F(SignedUpdateTest, InstallsOnlyWhatTheKeySigned) {
  // A month later than the running build, so the release time is no obstacle.
  const std::string good = Answer("2026-02-01T00:00:00Z", AssetName(), kNewProgram);
  // Has a key of its own that the build does not know.
  testing::ReleaseSigner stranger;
  std::string changed = kNewProgram;
  // Flips the lowest bit of the last byte, which turns the m into an l. The size stays the same,
  // so only the hash can notice it.
  changed.back() ^= 1;
  const std::string not_signed = "checking for updates: the release is not signed by a trusted key";
  const std::string mismatch = "downloading binary: the download does not match the signed release";
  struct Case {
    const char* name;
    std::string answer;
    // A reply or a send failure for the .sig address, for rows where the right signature is not
    // what the server returns.
    std::optional<Result<HttpResponse>> signature;  // not set: the answer signed by the key
    // Also decides the expected output: a row without a download must stop after the first line.
    std::optional<std::string> download;            // not set: no download expected
    std::string run_output = "1.1.0\n";
    std::string want_message;                       // "" for success
  };
  // The added space leaves the JSON's meaning alone but breaks the signature, so the check covers
  // the raw bytes. A release one second older is refused, and so is one of the same moment, so it
  // must be strictly newer. The shortened download has lost its first magic byte and still reports
  // a mismatch, so the comparison with the signed release comes before the look at the format.
  const Case cases[] = {
      {.name = "signed release", .answer = good, .download = kNewProgram},
      {.name = "signed by another key", .answer = good,
       .signature = FakeTransport::Reply(200, stranger.Sign(good)), .want_message = not_signed},
      {.name = "signature of other bytes", .answer = good + " ",
       .signature = FakeTransport::Reply(200, signer.Sign(good)), .want_message = not_signed},
      {.name = "no signature", .answer = good, .signature = FakeTransport::Reply(404, "no"),
       .want_message = "checking for updates: no release signature: status 404"},
      {.name = "signature unreachable", .answer = good,
       .signature = Status::SendFailed("connection refused"),
       .want_message = "checking for updates: no release signature: connection refused"},
      {.name = "no entry for this platform",
       .answer = Answer("2026-02-01T00:00:00Z", "cli-plan9-x64", kNewProgram),
       .want_message = "checking for updates: the signed release has no valid entry for " + AssetName()},
      {.name = "no release time", .answer = R"({"version":"1.1.0"})",
       .want_message = "checking for updates: the signed release has no valid \"released\""},
      {.name = "replayed older release", .answer = Answer("2025-12-31T23:59:59Z", AssetName(), kNewProgram),
       .want_message = "checking for updates: the release of 2025-12-31T23:59:59Z is not newer than "
                       "the running build of 2026-01-01T00:00:00Z"},
      {.name = "release of the same moment", .answer = Answer("2026-01-01T00:00:00Z", AssetName(), kNewProgram),
       .want_message = "checking for updates: the release of 2026-01-01T00:00:00Z is not newer than "
                       "the running build of 2026-01-01T00:00:00Z"},
      {.name = "one byte changed", .answer = good, .download = changed, .want_message = mismatch},
      {.name = "longer than signed", .answer = good, .download = kNewProgram + "x",
       .want_message = mismatch},
      {.name = "shorter than signed", .answer = good, .download = kNewProgram.substr(1),
       .want_message = mismatch},
      {.name = "reports another version", .answer = good, .download = kNewProgram,
       .run_output = "9.9.9\n",
       .want_message = "downloading binary: the downloaded program does not report the signed version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(RealEnv().WriteFile(exe, kOldProgram, 0755));
    // A successful row writes the cache, which would make the check after the next failing row
    // wrong.
    std::filesystem::remove_all(dir.path() + "/config");
    server = FakeTransport();
    server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, c.answer));
    // By default the signature is made over exactly the text being served, so an unsuitable answer
    // is refused for its content and not for its signature.
    server.Answer(kBaseURL + "/latest-version.sig",
                  c.signature.value_or(FakeTransport::Reply(200, signer.Sign(c.answer))));
    // Scripted only where a download is expected.
    if (c.download) server.Answer(kBaseURL + "/" + AssetName(), FakeTransport::Reply(200, *c.download));
    env.run_output = c.run_output;
    env.runs.clear();
    err.clear();

    // A successful status has an empty message, so one comparison covers both outcomes.
    EXPECT_EQ(RunUpdate().message(), c.want_message);
    const bool installed = c.want_message.empty();
    // Only the program may remain, so neither a .new nor a .backup file is allowed after success
    // or failure.
    EXPECT_EQ(Folder(), (std::map<std::string, std::string>{
                            {"zandrel", installed ? kNewProgram : kOldProgram}}));
    EXPECT_EQ(std::filesystem::exists(dir.path() + "/config"), installed) << "cache";
    // Nothing is run that does not match the signature.
    EXPECT_EQ(env.runs.size(), c.run_output != "1.1.0\n" || installed ? 1u : 0u);
    EXPECT_EQ(err.str(), c.download ? kUpdating + std::string(installed ? "Updated to 1.1.0.\n" : "")
                                    : kChecking);
    // The signature and the download keep to https when they start there.
    for (const HttpRequest& request : server.requests()) EXPECT_TRUE(request.https_only_redirects);
  }
}

// With the running version on offer nothing will be installed, so the update ends after one
// request and does not ask for the signature.
TEST_F(SignedUpdateTest, AnEqualVersionNeedsNoSignature) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.0.0"})"));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(), "Checking for updates...\nAlready up to date.\n");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A right-to-left override would make the lines read as another version.
TEST_F(SelfUpdateTest, ProgressLinesShowReorderingCharactersEscaped) {
  // After U+202E a terminal may draw 0.1.1 from right to left, as 1.1.0. U+2066 also affects the
  // direction of text, and U+2028 is a line separator.
  server.Answer(kBaseURL + "/latest-version",
                FakeTransport::Reply(200, R"({"version":"\u202e0.1.1\u2066\u2028"})"));
  ASSERT_OK(RunUpdate());
  EXPECT_EQ(err.str(),
            "Checking for updates...\n"
            "Updating 1.0.0 \xE2\x86\x92 \\u202e0.1.1\\u2066\\u2028...\n"
            "Updated to \\u202e0.1.1\\u2066\\u2028.\n");
}

#if defined(__linux__) && defined(__x86_64__)
// Fixes the name for this platform, since the server has to offer the file under exactly this one.
TEST(AssetName, NamesTheLinuxBuild) { EXPECT_EQ(AssetName(), "cli-linux-x64"); }
#endif

#if defined(__linux__)
// Only the first four bytes count: the bare magic is enough, three bytes of it are not, and a
// space in front spoils it. Whether the file is a complete program has to be found out by running
// it.
TEST(LooksLikeExecutable, AcceptsOnlyThisPlatformsFormat) {
  struct Case {
    std::string bytes;
    bool want;
  };
  // The strings are built from C literals and so end at the first zero byte: the MZ row holds
  // three bytes, not four.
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
