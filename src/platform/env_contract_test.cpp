// The file operations of the platform's Env, held to the contract that
// env.h describes, on the real file system. The same source runs in the
// Linux unit tests and in the Windows ones under Wine; what only one system
// has (FIFOs, permission bits and fork on POSIX; read-only attributes,
// devices named NUL and the temporary names of the atomic write on Windows)
// is in a section of its own. Everything goes through Env&; the test reaches
// the system directly only to plant what the program would find (links,
// special files) and to look at the result.
#ifdef _WIN32
#include "platform/utf16_win.h"
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace zandrel {
namespace {

using zandrel::testing::PermissionBits;
using zandrel::testing::TempDir;

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class EnvContractTest : public ::testing::Test {
 protected:
  Result<std::string> Read(const std::string& path) { return env_.ReadFile(path, UINT64_MAX); }

  std::unique_ptr<Env> platform_ = NewPlatformEnv();
  Env& env_ = *platform_;
  TempDir dir_;
};

// Every operation reports a path that is not there as NotFound; on POSIX
// with the system's words after the operation and the path.
TEST_F(EnvContractTest, MissingPathsAreNotFound) {
  ASSERT_OK(env_.WriteFile(dir_ / "file", "x", 0644));
  const std::string missing = dir_ / "missing";
  const std::string below_missing = dir_ / "missing/inner";
  struct Case {
    std::string name;
    Status got;
    std::string posix_message;
  };
  const Case cases[] = {
      {"read", Read(missing).status(), "open " + missing + ": no such file or directory"},
      {"read below a missing folder", Read(below_missing).status(),
       "open " + below_missing + ": no such file or directory"},
      {"remove", env_.RemoveFile(missing), "remove " + missing + ": no such file or directory"},
      {"rename", env_.Rename(missing, dir_ / "to"),
       "rename " + missing + " " + (dir_ / "to") + ": no such file or directory"},
      {"link", env_.Link(missing, dir_ / "to"),
       "link " + missing + " " + (dir_ / "to") + ": no such file or directory"},
      {"chmod", env_.Chmod(missing, 0755), "chmod " + missing + ": no such file or directory"},
      {"resolve links", env_.ResolveLinks(below_missing).status(),
       "lstat " + below_missing + ": no such file or directory"},
      {"create below a missing folder", env_.CreateNewFile(below_missing, 0644).status(),
       "open " + below_missing + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.got.IsNotFound()) << c.name << ": " << c.got.message();
    if (kPosix) EXPECT_EQ(c.got.message(), c.posix_message) << c.name;
  }
  EXPECT_FALSE(env_.Exists(missing));
}

TEST_F(EnvContractTest, WriteFileAndReadFileKeepEveryByte) {
  std::string data(200'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 256);
  ASSERT_OK(env_.WriteFile(dir_ / "blob", data, 0600));
  Result<std::string> got = Read(dir_ / "blob");
  ASSERT_OK(got);
  EXPECT_EQ(*got, data);
  // Line ends stay as written on every system.
  ASSERT_OK(env_.WriteFile(dir_ / "blob", std::string("a\0b\r\nc\n", 7), 0600));
  EXPECT_EQ(*Read(dir_ / "blob"), std::string("a\0b\r\nc\n", 7));
  // A second write truncates in place.
  ASSERT_OK(env_.WriteFile(dir_ / "blob", "short", 0600));
  EXPECT_EQ(*Read(dir_ / "blob"), "short");
}

TEST_F(EnvContractTest, ReadFileRefusesMoreThanTheLimit) {
  ASSERT_OK(env_.WriteFile(dir_ / "four", "four", 0600));
  Result<std::string> too_large = env_.ReadFile(dir_ / "four", 3);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.status().message(),
            "read " + (dir_ / "four") + ": the file is larger than 3 bytes");
  EXPECT_EQ(*env_.ReadFile(dir_ / "four", 4), "four");
}

TEST_F(EnvContractTest, ReadFileRefusesADevice) {
  const std::string device = kPosix ? "/dev/null" : "NUL";
  Result<std::string> got = env_.ReadFile(device, 100);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().message(), "read " + device + ": not a regular file");
}

TEST_F(EnvContractTest, MakeDirsCreatesParentsAndAcceptsExistingFolders) {
  const std::string deep = dir_ / "a→ü/b/c";
  ASSERT_OK(env_.MakeDirs(deep, 0755));
  EXPECT_OK(env_.MakeDirs(deep, 0755));
  EXPECT_OK(env_.WriteFile(dir_ / "a→ü/b/c/inside", "x", 0644)) << "the folder is there";
  ASSERT_OK(env_.WriteFile(dir_ / "file", "", 0644));
  EXPECT_FALSE(env_.MakeDirs(dir_ / "file/sub", 0755).ok());
  if (kPosix) {
    EXPECT_OK(env_.MakeDirs(dir_ / "x/y//z/", 0755));
    EXPECT_EQ(env_.MakeDirs(dir_ / "file", 0755).message(),
              "mkdir " + (dir_ / "file") + ": not a directory");
  }
}

TEST_F(EnvContractTest, RemoveFileTakesAFile) {
  ASSERT_OK(env_.WriteFile(dir_ / "file", "x", 0644));
  EXPECT_OK(env_.RemoveFile(dir_ / "file"));
  EXPECT_FALSE(env_.Exists(dir_ / "file"));
}

TEST_F(EnvContractTest, RenameReplacesTheTarget) {
  ASSERT_OK(env_.WriteFile(dir_ / "from", "new", 0644));
  ASSERT_OK(env_.WriteFile(dir_ / "to", "old", 0644));
  ASSERT_OK(env_.Rename(dir_ / "from", dir_ / "to"));
  EXPECT_FALSE(env_.Exists(dir_ / "from"));
  EXPECT_EQ(*Read(dir_ / "to"), "new");
}

TEST_F(EnvContractTest, LinkGivesTheFileASecondName) {
  ASSERT_OK(env_.WriteFile(dir_ / "program", "old", 0755));
  ASSERT_OK(env_.Link(dir_ / "program", dir_ / "program.backup"));
  ASSERT_OK(env_.WriteFile(dir_ / "new", "new", 0755));
  ASSERT_OK(env_.Rename(dir_ / "new", dir_ / "program"));
  EXPECT_EQ(*Read(dir_ / "program.backup"), "old");
  const Status again = env_.Link(dir_ / "program", dir_ / "program.backup");
  EXPECT_FALSE(again.ok());
  if (kPosix) {
    EXPECT_EQ(PermissionBits(dir_ / "program.backup"), 0755);
    EXPECT_EQ(again.message(), "link " + (dir_ / "program") + " " + (dir_ / "program.backup") +
                                   ": file exists");
  }
}

TEST_F(EnvContractTest, CreateNewFileStreamsIntoANewNameOnly) {
  Result<std::unique_ptr<WritableFile>> file = env_.CreateNewFile(dir_ / "fresh", 0600);
  ASSERT_OK(file);
  ASSERT_OK((*file)->Append("piece one, "));
  ASSERT_OK((*file)->Append("piece two"));
  ASSERT_OK((*file)->Sync());
  ASSERT_OK((*file)->Close());
  EXPECT_EQ(*Read(dir_ / "fresh"), "piece one, piece two");
  if (kPosix) EXPECT_EQ(PermissionBits(dir_ / "fresh"), 0600);

  Result<std::unique_ptr<WritableFile>> again = env_.CreateNewFile(dir_ / "fresh", 0600);
  ASSERT_FALSE(again.ok());
  if (kPosix) EXPECT_EQ(again.status().message(), "open " + (dir_ / "fresh") + ": file exists");
  EXPECT_EQ(*Read(dir_ / "fresh"), "piece one, piece two");
}

TEST_F(EnvContractTest, WriteFileAtomicReplacesAndLeavesNoTemporaryFile) {
  const std::string path = dir_ / "config.json";
  ASSERT_OK(env_.WriteFile(path, "old content that is longer", 0644));
  ASSERT_OK(env_.WriteFileAtomic(path, "new", 0600));
  EXPECT_EQ(*Read(path), "new");
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"config.json"});
  if (kPosix) EXPECT_EQ(PermissionBits(path), 0600);
}

TEST_F(EnvContractTest, FailedAtomicWriteLeavesTheTargetAndNoTemporaryFile) {
  // A non-empty folder at the target makes the final rename fail, even for
  // root.
  const std::string target = dir_ / "config.json";
  ASSERT_OK(env_.MakeDirs(target + "/inner", 0755));
  Status written = env_.WriteFileAtomic(target, "data", 0600);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.message().find(target + ": "), std::string::npos) << written.message();
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"config.json"});
  EXPECT_TRUE(env_.Exists(dir_ / "config.json/inner"));
}

// A second holder waits at most as long as it is told, then fails with a
// Busy status; once the first lets go, the lock is free again.
TEST_F(EnvContractTest, LockFileIsExclusiveUntilReleased) {
  const std::string path = dir_ / "config.json.lock";
  Result<std::unique_ptr<FileLock>> first = env_.LockFile(path, std::chrono::milliseconds(0));
  ASSERT_OK(first);
  if (kPosix) EXPECT_EQ(PermissionBits(path) & 0077, 0);
  Result<std::unique_ptr<FileLock>> second = env_.LockFile(path, std::chrono::milliseconds(50));
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.status().IsBusy());
  EXPECT_EQ(second.status().message(), "lock " + path + ": still held by another process");
  first->reset();
  EXPECT_OK(env_.LockFile(path, std::chrono::milliseconds(0)));
}

TEST_F(EnvContractTest, ResolveLinksOfAFolderAndOfThisProgram) {
  ASSERT_OK(env_.MakeDirs(dir_ / "real", 0755));
  Result<std::string> folder = env_.ResolveLinks(dir_ / "real");
  ASSERT_OK(folder);
  EXPECT_TRUE(folder->ends_with("real")) << *folder;

  Result<std::string> exe = env_.ExecutablePath();
  ASSERT_OK(exe);
  EXPECT_TRUE(env_.Exists(*exe));
  Result<std::string> resolved = env_.ResolveLinks(*exe);
  ASSERT_OK(resolved);
  if (kPosix) {
    EXPECT_EQ(exe->front(), '/');
    EXPECT_TRUE(exe->ends_with("/zandrel_tests")) << *exe;
  } else {
    // A drive path, without the \\?\ prefix of the system's resolved names.
    EXPECT_TRUE(exe->ends_with("zandrel_tests.exe")) << *exe;
    EXPECT_TRUE(resolved->size() > 2 && (*resolved)[1] == ':') << *resolved;
    EXPECT_FALSE(resolved->starts_with("\\\\?\\")) << *resolved;
  }
}

#ifndef _WIN32

TEST_F(EnvContractTest, ReadingAFolderIsAnErrorOtherThanNotFound) {
  Result<std::string> got = Read(dir_.path());
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.status().IsNotFound());
  EXPECT_EQ(got.status().message(), "read " + dir_.path() + ": is a directory");
  ASSERT_OK(env_.WriteFile(dir_ / "file", "x", 0644));
  got = Read(dir_ / "file/inner");
  EXPECT_TRUE(got.status().IsNotFound());
  EXPECT_EQ(got.status().message(), "open " + (dir_ / "file/inner") + ": not a directory");
}

TEST_F(EnvContractTest, RemoveFileTakesEmptyFolders) {
  ASSERT_OK(env_.MakeDirs(dir_ / "empty", 0755));
  EXPECT_OK(env_.RemoveFile(dir_ / "empty"));
  EXPECT_FALSE(env_.Exists(dir_ / "empty"));
  ASSERT_OK(env_.MakeDirs(dir_ / "full/x", 0755));
  EXPECT_EQ(env_.RemoveFile(dir_ / "full").message(),
            "remove " + (dir_ / "full") + ": directory not empty");
}

TEST_F(EnvContractTest, CreateNewFileFollowsNoLink) {
  ASSERT_OK(env_.WriteFile(dir_ / "target", "keep", 0644));
  ASSERT_EQ(::symlink((dir_ / "target").c_str(), (dir_ / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  for (const std::string& name : {"link", "dangling"}) {
    Result<std::unique_ptr<WritableFile>> file = env_.CreateNewFile(dir_ / name, 0644);
    ASSERT_FALSE(file.ok()) << name;
    EXPECT_EQ(file.status().message(), "open " + (dir_ / name) + ": file exists");
  }
  EXPECT_EQ(*Read(dir_ / "target"), "keep");
  EXPECT_FALSE(env_.Exists(dir_ / "nowhere"));
}

// Reading takes only a regular file, and neither reading nor writing waits
// for a FIFO's other end.
TEST_F(EnvContractTest, ReadFileRefusesSpecialFiles) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ / "zero").c_str()), 0);
  ASSERT_OK(env_.WriteFile(dir_ / "four", "four", 0600));
  ASSERT_EQ(symlink((dir_ / "four").c_str(), (dir_ / "link").c_str()), 0);
  for (const std::string& name : {"fifo", "zero"}) {
    Result<std::string> got = env_.ReadFile(dir_ / name, 100);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.status().message(), "read " + (dir_ / name) + ": not a regular file");
  }
  EXPECT_EQ(*env_.ReadFile(dir_ / "link", 4), "four");
  EXPECT_FALSE(env_.WriteFile(dir_ / "fifo", "x", 0600).ok());
  EXPECT_EQ(env_.WriteFile(dir_ / "zero", "x", 0600).message(),
            "write " + (dir_ / "zero") + ": not a regular file");
}

TEST_F(EnvContractTest, LockFileFollowsNoLink) {
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "planted.lock").c_str()), 0);
  Result<std::unique_ptr<FileLock>> planted =
      env_.LockFile(dir_ / "planted.lock", std::chrono::milliseconds(0));
  ASSERT_FALSE(planted.ok());
  EXPECT_FALSE(planted.status().IsBusy());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST_F(EnvContractTest, PermissionBitsAreKeptAndSet) {
  ASSERT_OK(env_.WriteFile(dir_ / "file", "", 0600));
  ASSERT_OK(env_.Chmod(dir_ / "file", 0640));
  EXPECT_EQ(PermissionBits(dir_ / "file"), 0640);
  // A second write keeps the file's permission bits.
  ASSERT_OK(env_.WriteFile(dir_ / "file", "again", 0600));
  EXPECT_EQ(PermissionBits(dir_ / "file"), 0640);
  // The atomic write gives exactly its mode, whatever the umask.
  const mode_t saved = ::umask(0077);
  const Status written = env_.WriteFileAtomic(dir_ / "shared", "x", 0644);
  ::umask(saved);
  ASSERT_OK(written);
  EXPECT_EQ(PermissionBits(dir_ / "shared"), 0644);
}

TEST_F(EnvContractTest, AtomicWriteIntoReadOnlyFolderFailsAndKeepsOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string path = dir_ / "config.json";
  ASSERT_OK(env_.WriteFile(path, "old", 0644));
  ASSERT_OK(env_.Chmod(dir_.path(), 0555));
  Status written = env_.WriteFileAtomic(path, "new", 0600);
  EXPECT_EQ(written.message(), "open " + path + ": permission denied");
  EXPECT_EQ(*Read(path), "old");
  EXPECT_EQ(PermissionBits(path), 0644);
}

std::string LinkText(const std::string& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

// A configuration file kept elsewhere and linked in, directly, through a
// chain, by an absolute link, or dangling before the first write.
TEST_F(EnvContractTest, WriteFileAtomicThroughSymbolicLinksReplacesTheTargetAndKeepsTheLinks) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // link name, link text
    bool target_exists;
  };
  const Case cases[] = {
      {"relative", {{"config.json", "../dotfiles/config.json"}}, true},
      {"chain", {{"config.json", "middle"}, {"middle", "../dotfiles/config.json"}}, true},
      {"absolute", {{"config.json", dir_ / "dotfiles/config.json"}}, true},
      {"dangling", {{"config.json", "../dotfiles/config.json"}}, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "app");
    std::filesystem::remove_all(dir_ / "dotfiles");
    ASSERT_OK(env_.MakeDirs(dir_ / "app", 0755));
    ASSERT_OK(env_.MakeDirs(dir_ / "dotfiles", 0755));
    if (c.target_exists) ASSERT_OK(env_.WriteFile(dir_ / "dotfiles/config.json", "old", 0644));
    for (const auto& [name, text] : c.links) {
      ASSERT_EQ(::symlink(text.c_str(), (dir_ / "app/" + name).c_str()), 0) << c.label;
    }
    Status written = env_.WriteFileAtomic(dir_ / "app/config.json", "new", 0600);
    ASSERT_TRUE(written.ok()) << c.label << ": " << written.message();
    EXPECT_EQ(*Read(dir_ / "dotfiles/config.json"), "new") << c.label;
    EXPECT_EQ(PermissionBits(dir_ / "dotfiles/config.json"), 0600) << c.label;
    for (const auto& [name, text] : c.links) EXPECT_EQ(LinkText(dir_ / "app/" + name), text) << c.label;
    EXPECT_EQ(NamesIn(dir_ / "dotfiles"), std::set<std::string>{"config.json"}) << c.label;
    EXPECT_EQ(NamesIn(dir_ / "app").size(), c.links.size()) << c.label;
  }
}

TEST_F(EnvContractTest, WriteFileAtomicReportsALinkLoopUnderTheGivenPath) {
  ASSERT_EQ(::symlink("b", (dir_ / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir_ / "b").c_str()), 0);
  EXPECT_EQ(env_.WriteFileAtomic(dir_ / "a", "x", 0600).message(),
            "open " + (dir_ / "a") + ": too many levels of symbolic links");
  EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"a", "b"}));
}

// A process that ended without waiting: its id names no process any more.
pid_t DeadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Temporary files of writers that were killed go at the next write; those
// of live processes and other files stay.
TEST_F(EnvContractTest, WriteFileAtomicRemovesStaleTemporaryFilesOfItsTarget) {
  const std::string dead = std::to_string(DeadProcessId());
  const std::string live = std::to_string(::getppid());
  const std::set<std::string> kept = {"config.json." + live + "-0.tmp", "config.json.bak",
                                      "other.json." + dead + "-0.tmp", "config.json." + dead + ".tmp",
                                      "config.json.x" + dead + "-0.tmp"};
  for (const std::string& name : kept) ASSERT_OK(env_.WriteFile(dir_ / name, "k", 0600));
  for (const std::string& stale : {"config.json." + dead + "-0.tmp", "config.json." + dead + "-17.tmp"}) {
    ASSERT_OK(env_.WriteFile(dir_ / stale, "key", 0600));
  }
  ASSERT_OK(env_.WriteFileAtomic(dir_ / "config.json", "new", 0600));
  std::set<std::string> expected = kept;
  expected.insert("config.json");
  EXPECT_EQ(NamesIn(dir_.path()), expected);
}

// A writer killed in the middle of writing (here by the file-size limit,
// which sends SIGXFSZ on the first write past it) leaves the old file whole
// and no file holding part of the new content.
TEST_F(EnvContractTest, WriterKilledWhileWritingLeavesNoTemporaryFile) {
  const std::string path = dir_ / "config.json";
  ASSERT_OK(env_.WriteFile(path, "old", 0600));
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)env_.WriteFileAtomic(path, std::string(1 << 20, 'k'), 0600);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"config.json"});
  EXPECT_EQ(*Read(path), "old");
}

TEST_F(EnvContractTest, ResolveLinksFollowsSymbolicLinks) {
  ASSERT_OK(env_.MakeDirs(dir_ / "real", 0755));
  ASSERT_OK(env_.WriteFile(dir_ / "real/file", "", 0644));
  ASSERT_EQ(::symlink((dir_ / "real").c_str(), (dir_ / "link").c_str()), 0);
  Result<std::string> expected = env_.ResolveLinks(dir_ / "real/file");
  ASSERT_OK(expected);
  Result<std::string> resolved = env_.ResolveLinks(dir_ / "link/./file");
  ASSERT_OK(resolved);
  EXPECT_EQ(*resolved, *expected);
  EXPECT_TRUE(resolved->ends_with("/real/file"));
}

#else  // Windows

bool ReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Permission bits map to the read-only attribute: a mode without the owner's
// write bit sets it, one with it clears it, and a read-only file can still
// be removed.
TEST_F(EnvContractTest, ModesMapToTheReadOnlyAttribute) {
  const std::string locked = dir_ / "locked.txt";
  ASSERT_OK(env_.WriteFile(locked, "ro", 0400));
  EXPECT_TRUE(ReadOnly(locked));
  ASSERT_OK(env_.Chmod(locked, 0644));
  EXPECT_FALSE(ReadOnly(locked));
  EXPECT_OK(env_.WriteFile(locked, "rw", 0600));
  ASSERT_OK(env_.WriteFile(dir_ / "fresh.txt", "", 0666));
  EXPECT_FALSE(ReadOnly(dir_ / "fresh.txt"));
  ASSERT_OK(env_.Chmod(locked, 0444));
  EXPECT_OK(env_.RemoveFile(locked));
  EXPECT_FALSE(env_.Exists(locked));
}

// A temporary file whose writer is gone (no process has this id) goes at
// the next write, read-only or not.
TEST_F(EnvContractTest, WriteFileAtomicRemovesStaleTemporaryFilesOfItsTarget) {
  const std::string target = dir_ / "config.json";
  const std::string stale = target + ".tmp999999996-0";
  ASSERT_OK(env_.WriteFile(stale, "key", 0400));
  ASSERT_OK(env_.WriteFileAtomic(target, "new", 0600));
  EXPECT_FALSE(env_.Exists(stale));
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"config.json"});
}

// Names the temporary file may take, planted in advance as hard links to
// another file (and a symbolic link where there are any): the write passes
// them over, never writing through them, and leaves them alone.
TEST_F(EnvContractTest, WriteFileAtomicPassesOverFilesPlantedAtItsTemporaryNames) {
  const std::string target = dir_ / "config.json";
  const std::string victim = dir_ / "victim.txt";
  ASSERT_OK(env_.WriteFile(victim, "victim", 0600));
  const std::string prefix = target + ".tmp" + std::to_string(GetCurrentProcessId()) + "-";
  std::vector<std::string> planted;
  for (int n = 0; n < 64; ++n) {
    planted.push_back(prefix + std::to_string(n));
    ASSERT_OK(env_.Link(victim, planted.back()));
  }
  const std::wstring planted_link = win::Widen(prefix + "64");
  CreateSymbolicLinkW(planted_link.c_str(), win::Widen(victim).c_str(), 0);
  ASSERT_OK(env_.WriteFileAtomic(target, "fresh", 0600));
  EXPECT_EQ(*Read(target), "fresh");
  EXPECT_EQ(*Read(victim), "victim");
  for (const std::string& name : planted) EXPECT_TRUE(env_.Exists(name)) << name;
  DeleteFileW(planted_link.c_str());
}

// A linked config.json stays a link; the file it leads to is replaced. Wine
// reports success for a symbolic link that it does not make.
TEST_F(EnvContractTest, WriteFileAtomicThroughASymbolicLinkKeepsTheLink) {
  const std::string target = dir_ / "config.json";
  const std::string link = dir_ / "linked.json";
  ASSERT_OK(env_.WriteFile(target, "old", 0600));
  const std::wstring wide_link = win::Widen(link);
  auto is_link = [&wide_link] {
    const DWORD attributes = GetFileAttributesW(wide_link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (!CreateSymbolicLinkW(wide_link.c_str(), win::Widen(target).c_str(), 0) || !is_link()) {
    GTEST_SKIP() << "symbolic links are not available here";
  }
  ASSERT_OK(env_.WriteFileAtomic(link, "through", 0600));
  EXPECT_EQ(*Read(target), "through");
  EXPECT_TRUE(is_link());
}

#endif

}  // namespace
}  // namespace zandrel
