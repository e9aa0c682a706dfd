/*
 * Runs the POSIX file operations against real files and compares both the resulting state and the
 * exact error texts. Each test that needs files makes its own TempDir and works below it, and all
 * go through one shared Env reference. Plain WriteFile usually sets the scene, the operation under
 * test follows, and the folder is then read back by content, permission bits or list of names. The
 * name checks matter as much as the content, because an atomic write must not leave its temporary
 * file behind. Some tests fork a child, either to get a dead process id or to be killed in
 * mid-write.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_env.h"
#include "testing/temp_dir.h"
#include "testing/status_matchers.h"

namespace zandrel::fs {
namespace {

using zandrel::testing::PermissionBits;
using zandrel::testing::TempDir;

// Shared by the tests below, so anything a test changes for the whole process, such as the umask,
// has to be put back before it ends.
Env& env = zandrel::testing::RealEnv();

// Counts direct entries only, files and folders alike, without descending; the iterator leaves out
// "." and "..", so an empty folder gives 0.
size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// PathError turns both ENOENT and ENOTDIR into NotFound, which is why a path below a regular file
// belongs here too. The expected texts start in lower case because PathError lowers the first
// letter of what strerror returns.
TEST(FsTest, MissingPathsAreNotFound) {
  TempDir dir;
  ASSERT_OK(env.WriteFile(dir / "file", "x", 0644));
  const std::string missing = dir / "missing";
  struct Case {
    std::string name;
    Status got;
    std::string want;
  };
  // The operations run while this array is being built, so the loop below only compares stored
  // results. The failing rename and link create nothing at "to", so the cases do not disturb each
  // other.
  const Case cases[] = {
      {"read", env.ReadFile(missing, kNoSizeLimit).status(), "open " + missing + ": no such file or directory"},
      {"read below a missing folder", env.ReadFile(missing + "/inner", kNoSizeLimit).status(),
       "open " + missing + "/inner: no such file or directory"},
      {"read below a file", env.ReadFile(dir / "file/inner", kNoSizeLimit).status(),
       "open " + (dir / "file/inner") + ": not a directory"},
      {"remove", env.RemoveFile(missing), "remove " + missing + ": no such file or directory"},
      {"rename", env.Rename(missing, dir / "to"),
       "rename " + missing + " " + (dir / "to") + ": no such file or directory"},
      {"link", env.Link(missing, dir / "to"),
       "link " + missing + " " + (dir / "to") + ": no such file or directory"},
      {"chmod", env.Chmod(missing, 0755), "chmod " + missing + ": no such file or directory"},
      {"resolve links", env.ResolveLinks(missing + "/x").status(),
       "lstat " + missing + "/x: no such file or directory"},
      {"create below a missing folder", env.CreateNewFile(missing + "/x", 0644).status(),
       "open " + missing + "/x: no such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.got.IsNotFound()) << c.name;
    EXPECT_EQ(c.got.message(), c.want) << c.name;
  }
}

// O_CREAT with O_EXCL fails on any name already present, including a symbolic link, whether or not
// its target exists. All three names therefore give the same "file exists" error.
TEST(FsTest, CreateNewFileRefusesAnyExistingNameAndFollowsNoLink) {
  TempDir dir;
  ASSERT_OK(env.WriteFile(dir / "target", "keep", 0644));
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  for (const std::string& name : {"target", "link", "dangling"}) {
    Result<std::unique_ptr<WritableFile>> file = env.CreateNewFile(dir / name, 0644);
    ASSERT_FALSE(file.ok()) << name;
    EXPECT_EQ(file.status().message(), "open " + (dir / name) + ": file exists");
  }
  EXPECT_EQ(*env.ReadFile(dir / "target", kNoSizeLimit), "keep");
  // Had the dangling link been followed, the open would have created the file it points to.
  EXPECT_FALSE(env.Exists(dir / "nowhere"));

  Result<std::unique_ptr<WritableFile>> file = env.CreateNewFile(dir / "fresh", 0600);
  ASSERT_OK(file);
  ASSERT_OK((*file)->Append("one "));
  ASSERT_OK((*file)->Append("two"));
  ASSERT_OK((*file)->Sync());
  ASSERT_OK((*file)->Close());
  EXPECT_EQ(*env.ReadFile(dir / "fresh", kNoSizeLimit), "one two");
  EXPECT_EQ(PermissionBits(dir / "fresh"), 0600);
}

// Walks through the steps ReplaceProgram relies on: give the program a second name, then rename a
// new file over the first.
TEST(FsTest, LinkGivesTheFileASecondName) {
  TempDir dir;
  ASSERT_OK(env.WriteFile(dir / "program", "old", 0755));
  ASSERT_OK(env.Link(dir / "program", dir / "program.backup"));
  ASSERT_OK(env.WriteFile(dir / "new", "new", 0755));
  ASSERT_OK(env.Rename(dir / "new", dir / "program"));
  // The rename only repoints the name "program"; the old file lives on under its other name, with
  // content and mode untouched.
  EXPECT_EQ(*env.ReadFile(dir / "program.backup", kNoSizeLimit), "old");
  EXPECT_EQ(PermissionBits(dir / "program.backup"), 0755);
  // A link never replaces an existing name, which is why ReplaceProgram removes a leftover backup
  // before linking.
  EXPECT_EQ(env.Link(dir / "program", dir / "program.backup").message(),
            "link " + (dir / "program") + " " + (dir / "program.backup") + ": file exists");
}

// Opening a folder read-only succeeds on POSIX, so the refusal comes from ReadFile's own check
// after fstat, which reports EISDIR. A caller that treats NotFound as "no file yet" must not
// mistake a folder for that.
TEST(FsTest, ReadingAFolderIsAnErrorOtherThanNotFound) {
  TempDir dir;
  Result<std::string> got = env.ReadFile(dir.path(), kNoSizeLimit);
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.status().IsNotFound());
  EXPECT_EQ(got.status().message(), "read " + dir.path() + ": is a directory");
}

// Reading takes only a regular file and at most the given size, and neither
// reading nor writing waits for a FIFO's other end.
TEST(FsTest, ReadFileRefusesSpecialFilesAndTooMuch) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_OK(env.WriteFile(dir / "four", "four", 0600));
  ASSERT_EQ(symlink((dir / "four").c_str(), (dir / "link").c_str()), 0);
  struct Case {
    std::string path;
    // With "four", a limit of 3 fails on the size from fstat, as 4 > 3. A limit of 4 passes: the
    // first read asks for 5 bytes and gets 4, the next asks for 1 and gets 0, which ends the loop.
    uint64_t limit;
    std::string error;  // empty: reads "four"
  };
  const Case cases[] = {
      {dir / "fifo", 100, "read " + (dir / "fifo") + ": not a regular file"},
      {dir / "zero", 100, "read " + (dir / "zero") + ": not a regular file"},
      {"/dev/null", 100, "read /dev/null: not a regular file"},
      {dir / "four", 3, "read " + (dir / "four") + ": the file is larger than 3 bytes"},
      {dir / "four", 4, ""},
      {dir / "link", 4, ""},
      {dir / "four", kNoSizeLimit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
    Result<std::string> got = env.ReadFile(c.path, c.limit);
    if (c.error.empty()) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, "four");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.status().message(), c.error);
    }
  }
  // With no reader at the other end, a non-blocking open for writing fails at once instead of
  // hanging the test. Only the failure is checked here, not its text.
  const Status written = env.WriteFile(dir / "fifo", "x", 0600);
  EXPECT_FALSE(written.ok());
  // The device does open for writing, so it is the regular-file check that refuses it, before
  // anything is truncated or written.
  EXPECT_EQ(env.WriteFile(dir / "zero", "x", 0600).message(),
            "write " + (dir / "zero") + ": not a regular file");
}

// A second holder waits at most as long as it is told, then fails with a
// Busy status; once the first lets go, the lock is free again. A link at the
// lock's name is not followed.
TEST(FsTest, LockFileIsExclusiveUntilReleased) {
  TempDir dir;
  const std::string path = dir / "config.json.lock";
  // A wait of zero still makes one attempt, since LockFile tries flock before it looks at the
  // deadline.
  Result<std::unique_ptr<FileLock>> first = env.LockFile(path, std::chrono::milliseconds(0));
  ASSERT_OK(first);
  EXPECT_EQ(PermissionBits(path) & 0077, 0);
  // flock locks belong to the open file description, so a second open conflicts even within one
  // process and no child is needed. The attempt is repeated about every 10 ms until the 50 ms are
  // over.
  Result<std::unique_ptr<FileLock>> second = env.LockFile(path, std::chrono::milliseconds(50));
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.status().IsBusy());
  EXPECT_EQ(second.status().message(), "lock " + path + ": still held by another process");
  // Destroying the lock object closes its descriptor, which releases the lock; the lock file
  // itself stays in the folder.
  first->reset();
  EXPECT_OK(env.LockFile(path, std::chrono::milliseconds(0)));

  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "planted.lock").c_str()), 0);
  // O_NOFOLLOW makes the open itself fail, so this is a plain error and not Busy: waiting longer
  // would not help.
  Result<std::unique_ptr<FileLock>> planted = env.LockFile(dir / "planted.lock", std::chrono::milliseconds(0));
  ASSERT_FALSE(planted.ok());
  EXPECT_FALSE(planted.status().IsBusy());
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(FsTest, WriteFileAndReadFileKeepEveryByte) {
  TempDir dir;
  // Larger than ReadFile's 65536-byte buffer, so the content is put together from at least four
  // reads.
  std::string data(200'000, '\0');
  // 31 is odd and so shares no factor with 256: every run of 256 bytes holds each byte value once,
  // zero included.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 256);
  ASSERT_OK(env.WriteFile(dir / "blob", data, 0600));
  Result<std::string> got = env.ReadFile(dir / "blob", kNoSizeLimit);
  ASSERT_OK(got);
  EXPECT_EQ(*got, data);
  // A second write truncates in place and keeps the file's permission bits.
  ASSERT_OK(env.Chmod(dir / "blob", 0640));
  // The mode argument counts only when the open creates the file. This one exists, so 0600 is
  // ignored and 0640 stays, unlike with WriteFileAtomic.
  ASSERT_OK(env.WriteFile(dir / "blob", "short", 0600));
  EXPECT_EQ(*env.ReadFile(dir / "blob", kNoSizeLimit), "short");
  EXPECT_EQ(PermissionBits(dir / "blob"), 0640);
}

TEST(FsTest, WriteFileAtomicReplacesContentAndNarrowsPermissions) {
  TempDir dir;
  const std::string path = dir / "config.json";
  ASSERT_OK(env.WriteFile(path, "old content that is longer", 0644));
  ASSERT_OK(env.Chmod(path, 0644));
  // The new file takes the place of the old one, so its mode comes from this call and not from the
  // 0644 that was there.
  ASSERT_OK(env.WriteFileAtomic(path, "new", 0600));
  EXPECT_EQ(*env.ReadFile(path, kNoSizeLimit), "new");
  EXPECT_EQ(PermissionBits(path), 0600);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary file left behind
}

TEST(FsTest, WriteFileAtomicGivesExactlyTheModeWhateverTheUmask) {
  TempDir dir;
  // Under this umask a file created with 0644 would end up as 0600; only the fchmod in FillDurably
  // gives the full mode.
  mode_t saved = ::umask(0077);
  Status written = env.WriteFileAtomic(dir / "shared", "x", 0644);
  ::umask(saved);
  // Checked only after the umask is restored: a failing ASSERT returns from the test and would
  // leave the changed umask to all later tests.
  ASSERT_OK(written);
  EXPECT_EQ(PermissionBits(dir / "shared"), 0644);
}

TEST(FsTest, FailedAtomicWriteLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder at the target makes the final rename fail, even for root.
  const std::string target = dir / "config.json";
  ASSERT_OK(env.MakeDirs(target + "/inner", 0755));
  Status written = env.WriteFileAtomic(target, "data", 0600);
  ASSERT_FALSE(written.ok());
  // The message must carry the path the caller gave, not the name of the temporary file whose
  // rename failed.
  EXPECT_NE(written.message().find(target + ": "), std::string::npos) << written.message();
  // The one entry is the target folder itself; the temporary file was unlinked after the failed
  // rename.
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  EXPECT_TRUE(env.Exists(target + "/inner"));
}

TEST(FsTest, AtomicWriteIntoReadOnlyFolderFailsAndKeepsOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  const std::string path = dir / "config.json";
  ASSERT_OK(env.WriteFile(path, "old", 0644));
  // Without write permission on the folder no new file can be made in it, so the write fails
  // before the old file is touched.
  ASSERT_TRUE(env.Chmod(dir.path(), 0555).ok());
  Status written = env.WriteFileAtomic(path, "new", 0600);
  EXPECT_EQ(written.message(), "open " + path + ": permission denied");
  EXPECT_EQ(*env.ReadFile(path, kNoSizeLimit), "old");
  EXPECT_EQ(PermissionBits(path), 0644);
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Gives the text stored in the link, without resolving it; the error_code overload yields an empty
// string instead of throwing when the path is not a link.
std::string LinkText(const std::string& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

// A configuration file kept elsewhere and linked in, directly, through a
// chain, by an absolute link, or dangling before the first write.
TEST(FsTest, WriteFileAtomicThroughSymbolicLinksReplacesTheTargetAndKeepsTheLinks) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // link name, link text
    bool target_exists;
  };
  TempDir dir;
  // FinalTarget resolves a relative text against the folder of the link that holds it. In "chain",
  // app/config.json leads to app/middle, and that to app/../dotfiles/config.json, which is the
  // file replaced.
  const Case cases[] = {
      {"relative", {{"config.json", "../dotfiles/config.json"}}, true},
      {"chain", {{"config.json", "middle"}, {"middle", "../dotfiles/config.json"}}, true},
      {"absolute", {{"config.json", dir / "dotfiles/config.json"}}, true},
      {"dangling", {{"config.json", "../dotfiles/config.json"}}, false},
  };
  for (const Case& c : cases) {
    // The cases reuse the same names, so both folders start afresh each time.
    std::filesystem::remove_all(dir / "app");
    std::filesystem::remove_all(dir / "dotfiles");
    ASSERT_TRUE(env.MakeDirs(dir / "app", 0755).ok());
    ASSERT_TRUE(env.MakeDirs(dir / "dotfiles", 0755).ok());
    if (c.target_exists) ASSERT_TRUE(env.WriteFile(dir / "dotfiles/config.json", "old", 0644).ok());
    for (const auto& [name, text] : c.links) {
      ASSERT_EQ(::symlink(text.c_str(), (dir / "app/" + name).c_str()), 0) << c.label;
    }
    Status written = env.WriteFileAtomic(dir / "app/config.json", "new", 0600);
    ASSERT_TRUE(written.ok()) << c.label << ": " << written.message();
    EXPECT_EQ(*env.ReadFile(dir / "dotfiles/config.json", kNoSizeLimit), "new") << c.label;
    EXPECT_EQ(PermissionBits(dir / "dotfiles/config.json"), 0600) << c.label;
    for (const auto& [name, text] : c.links) EXPECT_EQ(LinkText(dir / "app/" + name), text) << c.label;
    // The temporary file is made beside the final target, so this is the folder where a leftover
    // would show.
    EXPECT_EQ(NamesIn(dir / "dotfiles"), std::set<std::string>{"config.json"}) << c.label;
    // The folder holds the links and nothing else: one entry, or two for the chain.
    EXPECT_EQ(EntriesIn(dir / "app"), c.links.size()) << c.label;
  }
}

TEST(FsTest, WriteFileAtomicReportsALinkLoopUnderTheGivenPath) {
  TempDir dir;
  ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir / "b").c_str()), 0);
  // FinalTarget follows the links itself with lstat and readlink and gives up after 40 hops with
  // ELOOP, before any temporary file is made.
  EXPECT_EQ(env.WriteFileAtomic(dir / "a", "x", 0600).message(),
            "open " + (dir / "a") + ": too many levels of symbolic links");
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"a", "b"}));
}

// A process that ended without waiting: its id names no process any more.
pid_t DeadProcessId() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the flushing of buffers that the child inherited from the
  // test program.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Until waitpid has collected the child, its id still names a process and kill(pid, 0) would
  // succeed; afterwards it gives ESRCH, which is what RemoveStaleTemporaries looks for.
  return child;
}

// Temporary files of writers that were killed go at the next write; those
// of live processes and other files stay.
TEST(FsTest, WriteFileAtomicRemovesStaleTemporaryFilesOfItsTarget) {
  TempDir dir;
  const std::string dead = std::to_string(DeadProcessId());
  // The parent is another process that is still running. The test's own id would not do, because
  // the cleanup skips that before it asks whether the process lives.
  const std::string live = std::to_string(::getppid());
  // Each name fails a different condition for removal: a live owner, no ".tmp" ending, another
  // base name, no dash and counter, and a letter before the process id.
  const std::set<std::string> kept = {"config.json." + live + "-0.tmp", "config.json.bak",
                                      "other.json." + dead + "-0.tmp", "config.json." + dead + ".tmp",
                                      "config.json.x" + dead + "-0.tmp"};
  for (const std::string& name : kept) ASSERT_TRUE(env.WriteFile(dir / name, "k", 0600).ok());
  // Only the process id decides; the counter after the dash may be any number.
  for (const std::string& stale : {"config.json." + dead + "-0.tmp", "config.json." + dead + "-17.tmp"}) {
    ASSERT_TRUE(env.WriteFile(dir / stale, "key", 0600).ok());
  }
  ASSERT_TRUE(env.WriteFileAtomic(dir / "config.json", "new", 0600).ok());
  std::set<std::string> expected = kept;
  expected.insert("config.json");
  EXPECT_EQ(NamesIn(dir.path()), expected);
}

// A writer killed in the middle of writing (here by the file-size limit,
// which sends SIGXFSZ on the first write past it) leaves the old file whole
// and no file holding part of the new content.
TEST(FsTest, WriterKilledWhileWritingLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "config.json";
  ASSERT_TRUE(env.WriteFile(path, "old", 0600).ok());
  const pid_t child = ::fork();
  if (child == 0) {
    // The limits are set in the child alone, so the test program keeps its own. A core size of
    // zero keeps the deliberate kill from leaving a core file.
    const rlimit no_core{0, 0};
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)env.WriteFileAtomic(path, std::string(1 << 20, 'k'), 0600);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that got through the write would reach _exit(0) and fail here, so the checks below
  // cannot pass without a real kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // This depends on WriteUnnamed getting an unnamed file, which vanishes with its process. A file
  // made by WriteNamed already has its name and would stay until a later write cleans it up.
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"config.json"});
  EXPECT_EQ(*env.ReadFile(path, kNoSizeLimit), "old");
}

TEST(FsTest, MakeDirsCreatesParentsAndAcceptsExistingFolders) {
  TempDir dir;
  // Doubled and trailing separators are deliberate: MakeDirs passes over the last slash, finds the
  // one before "c", and skips the doubled one, so it recurses with "a/b".
  const std::string deep = dir / "a/b//c/";
  ASSERT_OK(env.MakeDirs(deep, 0755));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  EXPECT_OK(env.MakeDirs(deep, 0755));
  ASSERT_OK(env.WriteFile(dir / "file", "", 0644));
  EXPECT_EQ(env.MakeDirs(dir / "file", 0755).message(), "mkdir " + (dir / "file") + ": not a directory");
  // Here the error comes from the recursive call for the parent, which finds a regular file.
  EXPECT_FALSE(env.MakeDirs(dir / "file/sub", 0755).ok());
}

TEST(FsTest, RemoveFileTakesFilesAndEmptyFolders) {
  TempDir dir;
  ASSERT_OK(env.WriteFile(dir / "file", "x", 0644));
  EXPECT_OK(env.RemoveFile(dir / "file"));
  EXPECT_FALSE(env.Exists(dir / "file"));
  ASSERT_OK(env.MakeDirs(dir / "empty", 0755));
  // unlink refuses a folder, so this succeeds through the rmdir that RemoveFile tries next.
  EXPECT_OK(env.RemoveFile(dir / "empty"));
  ASSERT_OK(env.MakeDirs(dir / "full/x", 0755));
  // The text comes from rmdir, whose error replaces the one from unlink unless it is ENOTDIR.
  EXPECT_EQ(env.RemoveFile(dir / "full").message(), "remove " + (dir / "full") + ": directory not empty");
}

TEST(FsTest, RenameReplacesTheTarget) {
  TempDir dir;
  ASSERT_OK(env.WriteFile(dir / "from", "new", 0644));
  ASSERT_OK(env.WriteFile(dir / "to", "old", 0644));
  ASSERT_OK(env.Rename(dir / "from", dir / "to"));
  EXPECT_FALSE(env.Exists(dir / "from"));
  EXPECT_EQ(*env.ReadFile(dir / "to", kNoSizeLimit), "new");
}

TEST(FsTest, ChmodSetsPermissionBits) {
  TempDir dir;
  ASSERT_OK(env.WriteFile(dir / "file", "", 0600));
  ASSERT_OK(env.Chmod(dir / "file", 0755));
  EXPECT_EQ(PermissionBits(dir / "file"), 0755);
}

TEST(FsTest, ExecutablePathNamesThisProgram) {
  Result<std::string> path = env.ExecutablePath();
  ASSERT_OK(path);
  EXPECT_EQ(path->front(), '/');
  // Ties the test to the name of the test binary; renaming that target means changing this too.
  EXPECT_TRUE(path->ends_with("/zandrel_tests")) << *path;
  EXPECT_TRUE(env.Exists(*path));
}

TEST(FsTest, ResolveLinksFollowsSymbolicLinks) {
  TempDir dir;
  ASSERT_OK(env.MakeDirs(dir / "real", 0755));
  ASSERT_OK(env.WriteFile(dir / "real/file", "", 0644));
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  // The expected path is resolved as well, because the temporary folder may itself lie behind a
  // symbolic link.
  Result<std::string> expected = env.ResolveLinks(dir / "real/file");
  ASSERT_OK(expected);
  Result<std::string> resolved = env.ResolveLinks(dir / "link/./file");
  ASSERT_OK(resolved);
  EXPECT_EQ(*resolved, *expected);
  // Equality alone would also hold if both calls returned the same wrong path, so the ending is
  // checked separately.
  EXPECT_TRUE(resolved->ends_with("/real/file"));
}

}  // namespace
}  // namespace zandrel::fs
