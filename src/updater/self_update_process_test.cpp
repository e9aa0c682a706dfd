// `zandrel update` on the real executable: copies of zandrel-update-test
// (version 1.0.0, download server http://127.0.0.1:ZANDREL_UPDATE_TEST_PORT)
// run from a temporary folder against a download server on that port, and
// the folder, the output and the cache file are compared afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "testing/fake_env.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"
#include "updater/rfc3339.h"
#include "updater/updater.h"
#include "testing/status_matchers.h"
#include "testing/update_test_port.h"
#include "version/version.h"

namespace zandrel::updater {
namespace {

namespace stdfs = std::filesystem;
using testing::RealEnv;

// Built from AssetName(), so the server offers the download under the same platform name that the
// updater asks for.
const std::string kAssetPath = "/" + AssetName();
// Version 0.5.0 is neither the running 1.0.0 nor the offered 1.1.0, so a cache file that was
// rewritten can't be mistaken for this one.
const std::string kStaleCache = R"({"last_check":"2025-01-01T00:00:00Z","latest_version":"0.5.0"})";
// The three escaped bytes are the UTF-8 form of the arrow U+2192. Every run that gets past the
// version check prints exactly these two lines first.
const char kUpdating[] = "Checking for updates...\nUpdating 1.0.0 \xE2\x86\x92 1.1.0...\n";

// A failed read marks the test as failed but does not stop it; the caller goes on with an empty
// string. That lets the fixture's constructor and Folder() use it, since gtest's ASSERT macros
// only work in functions that return void.
std::string ReadOrDie(const std::string& path) {
  auto text = RealEnv().ReadFile(path, kNoSizeLimit);
  EXPECT_OK(text);
  return text.ok() ? *text : std::string();
}

enum class Asset { kProgram, kHtmlPage, kEmpty, kCutShort, kElfJunk, kNotFound };

// What the download server answers; one case at a time.
struct Script {
  // Sent together with latest_body whatever its value, so a 500 still carries a valid version and
  // the updater has to judge by the status.
  int latest_status = 200;
  std::string latest_body = R"({"version":"1.1.0"})";
  Asset asset = Asset::kProgram;
  // An absolute path; empty means that nothing is removed. The test loop fills it in, because the
  // path is known only once the test folder has been set up.
  std::string delete_during_download;  // a file removed before the asset is sent
};

// The download server on the port compiled into zandrel-update-test.
class DownloadServer {
 public:
  // Registers one handler for all GET paths, then tries to bind up to 100 times with 100 ms
  // between tries, about ten seconds in all. On failure no thread is started and bound() stays
  // false, so a test must check bound() before it relies on the server.
  explicit DownloadServer(std::string program) : program_(std::move(program)) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      // Handlers run on the server's threads while the test calls Reset() and Paths(), so the
      // script and the path list are only touched under this lock.
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the answer is chosen, so paths that end in a 404 appear in the list too.
      paths_.push_back(request.path);
      Answer(request.path, response);
    });
    // The previous test's server closed its connections first, so the port
    // has connections in TIME_WAIT; the port lock keeps other servers off.
    server_.set_socket_options([](socket_t socket) {
      // Lets the bind succeed while old connections are still in TIME_WAIT. On Linux it still
      // fails while another socket is listening on the port, which is what the retries below are
      // for.
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A server that has just stopped may still hold the port for a moment.
    for (int attempt = 0; attempt < 100 && !bound_; ++attempt) {
      bound_ = server_.bind_to_port("127.0.0.1", ZANDREL_UPDATE_TEST_PORT);
      if (!bound_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // listen_after_bind() blocks until the server is stopped, so it needs its own thread. The wait
    // that follows keeps the constructor from returning early, so a later stop() finds a server
    // that is running.
    if (bound_) thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (bound_ && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return, and the join must follow, because destroying a
  // joinable std::thread ends the process. When the bind failed there is no thread to join.
  ~DownloadServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool bound() const { return bound_; }
  // Starts a new case. The script and the path list change under one lock, so no request can be
  // answered from the old script and recorded in the new list.
  void Reset(const Script& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
    paths_.clear();
  }
  // Returns a copy, because a handler may add to the list as soon as the lock is released.
  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }

 private:
  // Called with mutex_ held. The content provider of kCutShort runs later, after the handler has
  // returned and released the lock, so it may read only program_, which does not change.
  void Answer(const std::string& path, httplib::Response& response) {
    if (path == "/latest-version") {
      response.status = script_.latest_status;
      response.set_content(script_.latest_body, "application/json");
      return;
    }
    // Any path the test does not know gets a 404 as well, and it still shows up in Paths(), so an
    // unexpected request fails the comparison there.
    if (path != kAssetPath || script_.asset == Asset::kNotFound) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    // The file goes before any of the body is sent, so it is missing by the time the updater has
    // the download. The running process is not disturbed: on POSIX systems an unlinked file lives
    // on while it is in use.
    if (!script_.delete_during_download.empty()) ::unlink(script_.delete_during_download.c_str());
    switch (script_.asset) {
      case Asset::kProgram:
        response.set_content(program_, "application/octet-stream");
        break;
      case Asset::kHtmlPage:
        // The status is not set here, so the page arrives as a 200 answer and a check of the
        // status alone would accept it.
        response.set_content("<!DOCTYPE html><html><body>Service unavailable</body></html>",
                             "text/html");
        break;
      case Asset::kEmpty:
        response.set_content("", "application/octet-stream");
        break;
      case Asset::kElfJunk:
        // The four magic bytes followed by 4096 filler bytes pass a look at the start of the file,
        // so only trying to run it shows that it is no program. The literal is split because E is
        // a hex digit and would otherwise be read as part of the \x7F escape.
        response.set_content(std::string("\x7F" "ELF") + std::string(4096, '\xA5'),
                             "application/octet-stream");
        break;
      case Asset::kCutShort:
        // Half the program, then the connection drops.
        response.set_content_provider(
            program_.size(), "application/octet-stream",
            [this](size_t, size_t, httplib::DataSink& sink) {
              // The answer has announced program_.size() bytes, so after half of them the client
              // still expects more. Returning false then makes the server give up the transfer.
              sink.write(program_.data(), program_.size() / 2);
              return false;
            });
        break;
      // Already answered with a 404 above; the label only keeps the switch complete for the enum.
      case Asset::kNotFound:
        break;
    }
  }

  // Constant, so the content provider can read it without the lock.
  const std::string program_;
  ::zandrel::testing::UpdateTestPortLock port_lock_{ZANDREL_UPDATE_TEST_PORT};
  // Declared after the port lock, so it is built once the lock is held and destroyed before the
  // lock is released.
  httplib::Server server_;
  // Written only in the constructor, before the server thread starts, so it can be read without
  // the lock.
  bool bound_ = false;
  std::thread thread_;
  // Guards script_ and paths_.
  std::mutex mutex_;
  Script script_;
  std::vector<std::string> paths_;
};

// One row of the table. A row names only what differs from the defaults, and designated
// initializers must follow the order of the fields here, so moving a field breaks the rows that
// use it.
struct ProcessCase {
  const char* name;
  // Made before the run, relative to the test folder: "<dir>" makes a folder
  // holding one file, "-> target" a symbolic link, anything else a file.
  // The program itself is always app/zandrel.
  std::map<std::string, std::string> before;
  // Relative to the test folder; a case can start the program through a link instead.
  std::string run = "app/zandrel";
  Script script;
  // A flag rather than a path, because the program's resolved path is only known inside the loop.
  bool delete_program_during_download = false;
  int want_status = 1;
  // The complete error output, unless want_err_is_prefix is set.
  std::string want_err;  // "{exe}" stands for the program's resolved path
  bool want_err_is_prefix = false;
  // The whole list is compared in order, so a repeated or additional request fails the case.
  std::vector<std::string> want_paths = {"/latest-version", kAssetPath};
  // The folder afterwards (file contents as labels, see Describe).
  std::map<std::string, std::string> want_folder;
  // Separate from want_status, because a run that finds itself up to date ends with 0 and still
  // leaves the cache alone.
  bool want_cache_rewritten = false;
};

// Both programs are held in memory in full, so a file in the folder is recognised by its content
// rather than its name or size. gtest builds a new fixture, and so a new folder, for each test.
class SelfUpdateProcessTest : public ::testing::Test {
 protected:
  SelfUpdateProcessTest()
      : old_program(ReadOrDie(ZANDREL_UPDATE_TEST_BINARY)), new_program(ReadOrDie(ZANDREL_BINARY)) {}

  // HOME and XDG_CONFIG_HOME lead into the test folder, so the child neither reads nor writes the
  // user's own settings. The slash binds tighter than the plus, so the folder path is joined
  // before it is appended to the variable name.
  std::vector<std::string> ChildEnv() const {
    return {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config", "PATH=/usr/bin:/bin",
            "TZ=ZTT-05:30"};
  }
  // Must stay in step with XDG_CONFIG_HOME in ChildEnv(). Folder() leaves this part out, so the
  // cache is compared separately.
  std::string CachePath() const { return dir / "config/zandrel/update-check.json"; }

  // Missing parent folders are made first, so "bin/zandrel" also creates bin. An ASSERT that fails
  // here leaves only this function; the caller carries on.
  void Make(const std::string& name, const std::string& what) {
    const std::string path = dir / name;
    stdfs::create_directories(stdfs::path(path).parent_path());
    if (what == "<dir>") {
      stdfs::create_directories(path);
      // The file inside keeps the folder from being empty, so a plain remove can't clear it out of
      // the updater's way.
      ASSERT_OK(RealEnv().WriteFile(path + "/keep", "keep", 0644));
    } else if (what.starts_with("-> ")) {
      // The target is stored as written and counts from the link's own folder: app/zandrel.new
      // with "-> ../elsewhere" leads to elsewhere at the top of the test folder.
      stdfs::create_symlink(what.substr(3), path);
    } else {
      ASSERT_OK(RealEnv().WriteFile(path, what, 0644));
    }
  }

  // Every entry below the test folder but the configuration: folders as
  // "<dir>", links as "-> target", the two programs by name.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> entries;
    // Links to folders are listed but not entered, which is the iterator's default.
    for (const auto& entry : stdfs::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().lexically_relative(dir.path()).string();
      if (name == "config" || name.starts_with("config/")) continue;
      // Has to come first, because is_directory() follows links and would list a link to a folder
      // as "<dir>".
      if (entry.is_symlink()) {
        entries[name] = "-> " + stdfs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<dir>";
      } else {
        const std::string content = ReadOrDie(entry.path().string());
        // Contents of up to 64 bytes stand for themselves, so "earlier backup" appears as is.
        // Anything longer that is neither program appears as its size, so a partly written program
        // shows up as a byte count instead of filling the test log.
        entries[name] = content == old_program   ? "old program"
                        : content == new_program ? "new program"
                        : content.size() > 64    ? std::to_string(content.size()) + " bytes"
                                                 : content;
      }
    }
    return entries;
  }

  testing::TempDir dir;
  const std::string old_program;
  const std::string new_program;
};

TEST_F(SelfUpdateProcessTest, SwapsOrRollsBackTheRealExecutable) {
  DownloadServer server(new_program);
  ASSERT_TRUE(server.bound()) << "port " << ZANDREL_UPDATE_TEST_PORT << " stays busy";
  // Longer than the download on purpose. If the updater wrote over this file without cutting it,
  // 4096 bytes of x would remain at the end and the result would not match the new program.
  const std::string long_leftover(new_program.size() + 4096, 'x');
  const std::map<std::string, std::string> untouched{{"app", "<dir>"},
                                                     {"app/zandrel", "old program"}};
  const std::string updated = std::string(kUpdating) + "Updated to 1.1.0.\n";
  // Rows without a script are offered 1.1.0 with the real program. Compare the backups: a
  // successful update clears an earlier .backup away, while the HTML page is refused early enough
  // to leave it as it was. The dropped connection shows that an old .new file is gone even after a
  // failure.
  const ProcessCase cases[] = {
      {.name = "already up to date", .script = {.latest_body = R"({"version":"1.0.0"})"},
       .want_status = 0, .want_err = "Checking for updates...\nAlready up to date.\n",
       .want_paths = {"/latest-version"}, .want_folder = untouched},
      {.name = "latest-version status 500", .script = {.latest_status = 500},
       .want_err = "Checking for updates...\nError: checking for updates: status 500\n",
       .want_paths = {"/latest-version"}, .want_folder = untouched},
      {.name = "download 404", .script = {.asset = Asset::kNotFound},
       .want_err = std::string(kUpdating) + "Error: download failed: HTTP 404\n",
       .want_folder = untouched},
      {.name = "success", .want_status = 0, .want_err = updated,
       .want_folder = {{"app", "<dir>"}, {"app/zandrel", "new program"}},
       .want_cache_rewritten = true},
      {.name = "leftover .new and .backup",
       .before = {{"app/zandrel.new", long_leftover}, {"app/zandrel.backup", "earlier backup"}},
       .want_status = 0, .want_err = updated,
       .want_folder = {{"app", "<dir>"}, {"app/zandrel", "new program"}},
       .want_cache_rewritten = true},
      {.name = "planted .new link",
       .before = {{"elsewhere", "precious"}, {"app/zandrel.new", "-> ../elsewhere"}},
       .want_status = 0, .want_err = updated,
       .want_folder = {{"app", "<dir>"}, {"app/zandrel", "new program"}, {"elsewhere", "precious"}},
       .want_cache_rewritten = true},
      {.name = "junk behind the executable magic", .script = {.asset = Asset::kElfJunk},
       .want_err = std::string(kUpdating) +
                   "Error: downloading binary: the downloaded file does not run on this machine\n",
       .want_folder = untouched},
      {.name = "started through a symbolic link",
       .before = {{"bin/zandrel", "-> ../app/zandrel"},
                  {"bin/zandrel.new", "beside the link"},
                  {"app/zandrel.new", long_leftover}},
       .run = "bin/zandrel", .want_status = 0, .want_err = updated,
       .want_folder = {{"app", "<dir>"},
                       {"app/zandrel", "new program"},
                       {"bin", "<dir>"},
                       {"bin/zandrel", "-> ../app/zandrel"},
                       {"bin/zandrel.new", "beside the link"}},
       .want_cache_rewritten = true},
      {.name = "HTML page with status 200",
       .before = {{"app/zandrel.backup", "earlier backup"}},
       .script = {.asset = Asset::kHtmlPage},
       .want_err = std::string(kUpdating) +
                   "Error: downloading binary: the downloaded file is not an executable for "
                   "this platform\n",
       .want_folder = {{"app", "<dir>"},
                       {"app/zandrel", "old program"},
                       {"app/zandrel.backup", "earlier backup"}}},
      {.name = "empty body", .script = {.asset = Asset::kEmpty},
       .want_err = std::string(kUpdating) +
                   "Error: downloading binary: the downloaded file is empty\n",
       .want_folder = untouched},
      {.name = "connection dropped mid-body",
       .before = {{"app/zandrel.new", "leftover"}},
       .script = {.asset = Asset::kCutShort},
       .want_err = std::string(kUpdating) + "Error: downloading binary: ",
       .want_err_is_prefix = true, .want_folder = untouched},
      {.name = "folder in the way of the backup",
       .before = {{"app/zandrel.backup", "<dir>"}},
       .want_err = std::string(kUpdating) +
                   "Error: backing up current binary: link {exe} {exe}.backup: file exists\n",
       .want_folder = {{"app", "<dir>"},
                       {"app/zandrel", "old program"},
                       {"app/zandrel.backup", "<dir>"},
                       {"app/zandrel.backup/keep", "keep"}}},
      {.name = "folder in the way of the temporary file",
       .before = {{"app/zandrel.new", "<dir>"}},
       .want_err = std::string(kUpdating) +
                   "Error: creating temp file: open {exe}.new: file exists\n",
       .want_folder = {{"app", "<dir>"},
                       {"app/zandrel", "old program"},
                       {"app/zandrel.new", "<dir>"},
                       {"app/zandrel.new/keep", "keep"}}},
      {.name = "program deleted during the download", .delete_program_during_download = true,
       .want_err = std::string(kUpdating) +
                   "Error: backing up current binary: link {exe} {exe}.backup: no such file or "
                   "directory\n",
       .want_folder = {{"app", "<dir>"}}},
  };
  for (const ProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the test folder itself along with its content; the next line makes it again together
    // with app.
    stdfs::remove_all(dir.path());
    stdfs::create_directories(dir / "app");
    stdfs::copy_file(ZANDREL_UPDATE_TEST_BINARY, dir / "app/zandrel");
    // Set explicitly because copy_file takes over the mode of the built file, while the check
    // after the run wants exactly 0755.
    stdfs::permissions(dir / "app/zandrel", stdfs::perms(0755));
    for (const auto& [name, what] : c.before) Make(name, what);
    ASSERT_OK(RealEnv().MakeDirs(dir / "config/zandrel", 0755));
    ASSERT_TRUE(RealEnv().WriteFile(CachePath(), kStaleCache, 0644).ok());
    // Error messages name the resolved path, and the temporary folder may itself lie behind a
    // link. It has to be resolved now, while the program still exists, because one case deletes
    // it.
    const std::string exe = stdfs::canonical(dir / "app/zandrel").string();
    Script script = c.script;
    if (c.delete_program_during_download) script.delete_during_download = exe;
    server.Reset(script);

    // The clock readings on both sides of the run bound the time that the updater may write into
    // the cache.
    const auto started = std::chrono::system_clock::now();
    testing::ProcessResult run = testing::RunProcess(dir / c.run, {"update"}, ChildEnv());
    const auto ended = std::chrono::system_clock::now();

    EXPECT_EQ(run.status, c.want_status);
    EXPECT_EQ(run.out, "");
    std::string want_err = c.want_err;
    // Fills in each place, so the backup message names both the program and the same path with
    // .backup after it.
    ReplaceAll(want_err, "{exe}", exe);
    if (c.want_err_is_prefix) {
      EXPECT_TRUE(run.err.starts_with(want_err)) << run.err;
      // One line end each for the checking, updating and error lines, so the part of the message
      // that is not compared must stay on one line.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    } else {
      EXPECT_EQ(run.err, want_err);
    }
    EXPECT_EQ(server.Paths(), c.want_paths);
    EXPECT_EQ(Folder(), c.want_folder);
    if (c.want_status == 0) {
      struct stat installed {};
      ASSERT_EQ(stat(exe.c_str(), &installed), 0);
      // The mask leaves just the permission bits. The downloaded file was newly created, so this
      // shows that the updater made it executable.
      EXPECT_EQ(installed.st_mode & 0777, 0755);
    }

    const std::string cache = ReadOrDie(CachePath());
    if (!c.want_cache_rewritten) {
      // A failed or unneeded update must leave the cache byte for byte as it was; the checks below
      // apply only to a rewritten one.
      EXPECT_EQ(cache, kStaleCache);
      continue;
    }
    // Local time of the writer (TZ puts it 5h30 east of UTC), then the version.
    std::smatch match;
    // The fraction is optional and may not end in a zero: ".12" passes and ".120" does not. match
    // refers to the characters of cache, so cache has to be a named string that outlives it.
    ASSERT_TRUE(std::regex_match(
        cache, match,
        std::regex(R"re(\{"last_check":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?\+05:30)","latest_version":"1\.1\.0"\})re")))
        << cache;
    auto last_check = ParseRFC3339(match[1].str());
    ASSERT_OK(last_check);
    auto nanos = [](auto time) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    };
    EXPECT_GE(last_check->unix_nanos, nanos(started));
    EXPECT_LE(last_check->unix_nanos, nanos(ended));

    // The installed file is a working program.
    testing::ProcessResult installed = testing::RunProcess(exe, {"version", "extra"}, ChildEnv());
    EXPECT_EQ(installed.status, 0);
    // The server announces 1.1.0, but the file reports the version compiled into it, which is the
    // one this test was built with.
    EXPECT_EQ(installed.out, version::ThisBuild().version + "\n");
    EXPECT_EQ(installed.err, "");
  }
}

// Starts `update` with its output discarded; the process id.
pid_t StartUpdate(const std::string& program, const std::vector<std::string>& env) {
  // Named variables, so that both arrays are still there when posix_spawn reads them.
  testing::CStringArray argv({program, "update"});
  testing::CStringArray envp(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With all three streams on /dev/null the child can't block on a pipe that nobody reads, which
  // would distort the kill moments.
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawn returns the error number, and pid is not to be relied on after a failure, so it is
  // set back to -1.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.get(), envp.get()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Kills `update` at moments spread over a whole run: whenever it dies, the
// install path holds a program that runs (the old or the new one), and the
// next `update` finishes the job.
TEST_F(SelfUpdateProcessTest, AKillAtAnyMomentLeavesAProgramThatRuns) {
  DownloadServer server(new_program);
  ASSERT_TRUE(server.bound()) << "port " << ZANDREL_UPDATE_TEST_PORT << " stays busy";
  const std::string exe = dir / "app/zandrel";
  // Also clears what a killed run left beside the program and the cache of the previous run, so
  // each iteration starts from the same state.
  auto fresh_install = [&] {
    stdfs::remove_all(dir / "app");
    stdfs::create_directories(dir / "app");
    stdfs::copy_file(ZANDREL_UPDATE_TEST_BINARY, exe);
    stdfs::permissions(exe, stdfs::perms(0755));
    stdfs::remove_all(dir / "config");
  };
  // The length of one whole run sets the range of the kill moments.
  fresh_install();
  // A steady clock, because a change of the system time would distort the measured length.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::RunProcess(exe, {"update"}, ChildEnv()).status, 0);
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);

  // The fixed seed repeats the same random numbers, though the moments still depend on the length
  // just measured.
  std::mt19937 random(20261216);
  // Reaches a tenth beyond the whole run, so some kills can come after the update has finished. A
  // run of 50000 microseconds gives moments from 0 to 55000.
  std::uniform_int_distribution<int64_t> moment(0, whole_run.count() * 11 / 10);
  // Under AddressSanitizer every start of a copy costs seconds; fewer moments
  // keep the suite short, and the release build tries the full hundred.
#ifdef __SANITIZE_ADDRESS__
  constexpr int kMoments = 20;
#else
  constexpr int kMoments = 100;
#endif
  for (int iteration = 0; iteration < kMoments; ++iteration) {
    fresh_install();
    const int64_t delay = moment(random);
    SCOPED_TRACE("kill after " + std::to_string(delay) + " microseconds");
    const pid_t pid = StartUpdate(exe, ChildEnv());
    // Must be checked before the kill: a pid of -1 would send SIGKILL to every process the test is
    // allowed to signal.
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, SIGKILL);
    // The update may have ended before the kill. Until waitpid collects it the process id stays
    // reserved, so the signal can't hit another process. The wait also makes sure that the child
    // is gone before its files are looked at.
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    testing::ProcessResult version = testing::RunProcess(exe, {"version"}, ChildEnv());
    ASSERT_EQ(version.status, 0) << version.err;
    const std::string installed = ReadOrDie(exe);
    // Whole contents are compared, so a mixed or partly written file fails. ASSERT_TRUE keeps
    // gtest from printing two complete binaries.
    ASSERT_TRUE(installed == old_program || installed == new_program)
        << installed.size() << " bytes";
    // The new program is a development build that updates no further.
    if (iteration % 10 == 0 && installed == old_program) {
      testing::ProcessResult again = testing::RunProcess(exe, {"update"}, ChildEnv());
      ASSERT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(ReadOrDie(exe) == new_program) << again.err;
    }
  }
}

// No download server is started. The error line is the whole output, without "Checking for
// updates...", so the refusal comes before the check is announced.
TEST_F(SelfUpdateProcessTest, DevelopmentBuildRefusesWithoutARequest) {
  stdfs::copy_file(ZANDREL_BINARY, dir / "zandrel");
  stdfs::permissions(dir / "zandrel", stdfs::perms(0755));
  testing::ProcessResult run = testing::RunProcess(dir / "zandrel", {"update"}, ChildEnv());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: update not available in development builds\n");
  EXPECT_EQ(ReadOrDie(dir / "zandrel"), new_program);
  EXPECT_FALSE(stdfs::exists(dir / "zandrel.new"));
  // The refusal must also leave no cache behind.
  EXPECT_FALSE(stdfs::exists(dir / "config"));
}

}  // namespace
}  // namespace zandrel::updater
