// The operating system as the program sees it, behind one interface:
// environment variables, the home and configuration folders, the clock,
// sleeping, files, the running executable and starting another program.
// Code takes an Env& so that tests substitute a double (a fixed
// environment, a settable clock, recorded sleeps) or inject a fault by
// overriding one method. Only the entry point (src/app) makes the
// platform's Env, with NewPlatformEnv; making it does no work.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/local_time.h"
#include "base/status.h"

namespace zandrel {

// For Env::ReadFile: no limit on the file's size.
inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

// A file opened for writing by Env::CreateNewFile. Destroying it closes it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Puts the content on the storage device.
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
  // Ends writing but keeps the file open for reading, so that until the
  // object goes no one else can open it to write, delete or rename it
  // (Windows; POSIX has no such lock, and this closes the file).
  virtual Status Seal() = 0;
  // Renames the file to `to`, replacing it; after Seal on Windows by the
  // open handle, so that the file renamed is the one written.
  virtual Status RenameTo(const std::string& to) = 0;
};

// An advisory lock taken by Env::LockFile. Destroying it lets go.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Another program started by Env::RunProgram, isolated from this process:
// its standard input and error connected to nothing, its standard output
// read back, no other handle inherited, an environment of only what is
// given here, and everything it starts ended with it (on POSIX its own
// process group is killed whole, on Windows a job object that kills on
// close holds it).
struct ProgramRun {
  std::string path;
  // After the program's name; on Windows they go on the command line
  // unquoted, so they hold no spaces or quotes.
  std::vector<std::string> args;
  // The program's whole environment: the variables named here that this
  // process has, then `set_env`.
  std::vector<std::string> pass_env;
  std::vector<std::pair<std::string, std::string>> set_env;
  // HOME, XDG_CONFIG_HOME and APPDATA name a new empty folder, deleted
  // afterwards, so that the program finds none of the user's files.
  bool empty_home = false;
  // The program is killed when it runs longer.
  std::chrono::milliseconds time_limit{5000};
};

// How a program run by Env::RunProgram ended.
struct ProgramExit {
  int status = 0;
  // Its standard output, cut after kMaxProgramOutput bytes.
  std::string out;
};
inline constexpr size_t kMaxProgramOutput = 4096;

class Env {
 public:
  virtual ~Env() = default;

  // The variable's value; nullopt when it is not set (an empty value is set).
  virtual std::optional<std::string> GetEnv(std::string_view name) const = 0;
  // The user's home folder; empty when it cannot be determined.
  virtual std::string HomeDir() const = 0;
  // The folder in which the user's programs keep their settings, by the
  // system's rule: the roaming application data on Windows (%APPDATA%, else
  // <home>\AppData\Roaming), Library/Application Support in the home on
  // macOS, $XDG_CONFIG_HOME or else <home>/.config elsewhere. Not virtual:
  // each system's file writes it once over GetEnv and HomeDir, so a
  // double's variables and home decide it.
  std::string UserConfigDir() const;
  virtual LocalTime Now() const = 0;
  virtual void Sleep(std::chrono::seconds duration) = 0;

  // Whole-file operations; paths are UTF-8. Failures carry the operating
  // system's text; a path that does not exist (the file or a folder on the
  // way) is NotFound.
  // Reads a regular file (through symbolic links) of at most `max_bytes`;
  // a FIFO, device or socket fails at once without blocking ("read <path>:
  // not a regular file"), and so does a larger file ("read <path>: the file
  // is larger than 64 KiB").
  virtual Result<std::string> ReadFile(const std::string& path, uint64_t max_bytes) = 0;
  // Creates or truncates the file and writes in place; `mode` applies at
  // creation. Nothing but a regular file is written, and a FIFO does not
  // block.
  virtual Status WriteFile(const std::string& path, std::string_view data, int mode) = 0;
  // Writes a temporary file in the same folder and renames it over `path`,
  // so the old file survives any failure; the result has exactly `mode`.
  virtual Status WriteFileAtomic(const std::string& path, std::string_view data, int mode) = 0;
  // Creates the folder and every missing parent; an existing folder is fine.
  virtual Status MakeDirs(const std::string& path, int mode) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  // Renames, replacing an existing target.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file at `from` the second name `to` (which must not exist),
  // or copies it where the file system has no hard links.
  virtual Status Link(const std::string& from, const std::string& to) = 0;
  virtual Status Chmod(const std::string& path, int mode) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // The path with symbolic links resolved.
  virtual Result<std::string> ResolveLinks(const std::string& path) = 0;
  // Creates a file that must not exist yet, following no symbolic link or
  // reparse point at its name; `mode` applies at creation.
  virtual Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path,
                                                              int mode) = 0;

  // Takes an exclusive advisory lock (flock on POSIX, LockFileEx on
  // Windows) on the file at `path`, creating it with mode 0600 when needed
  // but following no symbolic link at its name. While another process holds
  // the lock, tries again until `wait` has passed, then fails with a Busy
  // Status ("lock <path>: still held by another process"). Other
  // failures carry the system's text. Only processes that lock the same file
  // wait for each other; readers of the data it guards take no lock.
  virtual Result<std::unique_ptr<FileLock>> LockFile(const std::string& path,
                                                     std::chrono::milliseconds wait) = 0;

  // Puts a new build of a program in the place of the one at `program`,
  // which may be the running one: `replacement` is the new build, written
  // and sealed beside it at `replacement_path`. The old build is kept as
  // "<program>.backup" until the new one is in place, then removed where
  // the system allows (a running image on Windows stays until the next
  // time). When the backup cannot be made, the replacement is deleted and
  // the Status wraps "backing up current binary"; when the new build cannot
  // take the place, the old one is (or is put back) at `program`, the
  // replacement stays at `replacement_path` and the Status wraps
  // "installing new binary". Not virtual: each system's file writes it once
  // over Rename, Link, RemoveFile and the file's RenameTo, so that a double
  // injects a fault into any step.
  Status ReplaceProgram(const std::string& program, const std::string& replacement_path,
                        std::unique_ptr<WritableFile> replacement);

  // The running executable's path.
  virtual Result<std::string> ExecutablePath() = 0;
  // Runs the program to its end, whatever this process does with SIGCHLD.
  // Fails when it cannot be started, is ended by a signal or outlives its
  // time limit.
  virtual Result<ProgramExit> RunProgram(const ProgramRun& run) = 0;
};

// The real operating system.
std::unique_ptr<Env> NewPlatformEnv();

// Passes every call on to another Env, so that a double or a tool overrides
// only what it changes (a fixed environment, a Rename that fails).
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  std::optional<std::string> GetEnv(std::string_view name) const override {
    return target_.GetEnv(name);
  }
  std::string HomeDir() const override { return target_.HomeDir(); }
  LocalTime Now() const override { return target_.Now(); }
  void Sleep(std::chrono::seconds duration) override { target_.Sleep(duration); }
  Result<std::string> ReadFile(const std::string& path, uint64_t max_bytes) override {
    return target_.ReadFile(path, max_bytes);
  }
  Status WriteFile(const std::string& path, std::string_view data, int mode) override {
    return target_.WriteFile(path, data, mode);
  }
  Status WriteFileAtomic(const std::string& path, std::string_view data, int mode) override {
    return target_.WriteFileAtomic(path, data, mode);
  }
  Status MakeDirs(const std::string& path, int mode) override {
    return target_.MakeDirs(path, mode);
  }
  Status RemoveFile(const std::string& path) override { return target_.RemoveFile(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  Status Link(const std::string& from, const std::string& to) override {
    return target_.Link(from, to);
  }
  Status Chmod(const std::string& path, int mode) override { return target_.Chmod(path, mode); }
  bool Exists(const std::string& path) override { return target_.Exists(path); }
  Result<std::string> ResolveLinks(const std::string& path) override {
    return target_.ResolveLinks(path);
  }
  Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path,
                                                      int mode) override {
    return target_.CreateNewFile(path, mode);
  }
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path,
                                             std::chrono::milliseconds wait) override {
    return target_.LockFile(path, wait);
  }
  Result<std::string> ExecutablePath() override { return target_.ExecutablePath(); }
  Result<ProgramExit> RunProgram(const ProgramRun& run) override {
    return target_.RunProgram(run);
  }

 private:
  Env& target_;
};

// Convenience: the variable's value, or "" when unset.
inline std::string GetEnvOrEmpty(const Env& env, std::string_view name) {
  return env.GetEnv(name).value_or(std::string());
}

}  // namespace zandrel
