// The file operations of the platform's Env on POSIX systems, and the
// program swap of a self-update.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/text.h"
#include "platform/platform_env.h"

namespace zandrel {
namespace {

// "open /x/config.json: permission denied", NotFound when the path does not exist.
Status PathError(std::string_view op, std::string_view path, int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  std::string message;
  message.append(op).append(" ").append(path).append(": ").append(text);
  if (error == ENOENT || error == ENOTDIR) return Status::NotFound(std::move(message));
  return Status::Error(std::move(message));
}

// Env::Rename, which a written file's RenameTo shares.
Status RenamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return Status::OK();
  return PathError("rename", from + " " + to, errno);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over; it is no longer closed here.
  void Release() { fd_ = -1; }
  // Closes now so that a failing close can be reported; returns errno or 0.
  int Close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes everything, resuming after partial writes and interruptions; errno or 0.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

std::string ParentDir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name beside `path` that no other writer picks: process id plus a counter.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

// The process id in a name that TemporaryName gave for a file named `base`
// ("config.json.4711-0.tmp" gives 4711), or 0 for any other name.
pid_t TemporaryOwner(std::string_view name, std::string_view base) {
  if (!name.starts_with(base) || !name.ends_with(".tmp")) return 0;
  name = name.substr(base.size(), name.size() - base.size() - 4);
  if (name.size() < 4 || name[0] != '.') return 0;
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash < 2 || dash + 1 == name.size()) return 0;
  pid_t pid = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (i == dash) continue;
    if (name[i] < '0' || name[i] > '9') return 0;
    if (i < dash) {
      if (pid > 9'999'999) return 0;
      pid = pid * 10 + (name[i] - '0');
    }
  }
  return pid;
}

// Removes temporary files of `path` left by writers that were killed before
// they could rename or remove them; files of live processes stay.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string dir = ParentDir(path);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = TemporaryOwner(entry->d_name, base);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

// The file that writing `path` must replace: the final target when `path`
// is a symbolic link (or a chain of them), so that the link stays; the
// target need not exist yet.
Result<std::string> FinalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return PathError("readlink", path, errno);
    if (static_cast<size_t>(length) == link.size()) return PathError("readlink", path, ENAMETOOLONG);
    link.resize(static_cast<size_t>(length));
    current = link.front() == '/' ? link : ParentDir(current) + "/" + link;
  }
  return PathError("open", path, ELOOP);
}

// Makes a completed rename durable; failures only cost durability, not content.
void SyncDirectory(const std::string& dir) {
  int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Fills a new file with exactly `mode` (fchmod, unlike the creation mode, is
// not narrowed by the umask) and the data, on disk; the error names `path`.
Status FillDurably(int fd, std::string_view data, int mode, const std::string& path) {
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return PathError("chmod", path, errno);
  if (int error = WriteAll(fd, data)) return PathError("write", path, error);
  if (::fsync(fd) != 0) return PathError("sync", path, errno);
  return Status::OK();
}

// The data in a complete file beside `target`, named by TemporaryName only
// once complete, so that a writer killed on the way leaves nothing behind.
// An empty name and no error where the file system or the kernel refuses
// unnamed files (or /proc is missing to name one).
Result<std::string> WriteUnnamed(const std::string& target, std::string_view data, int mode,
                                 const std::string& path) {
#ifdef O_TMPFILE
  FileDescriptor file(OpenRetrying(ParentDir(target).c_str(), O_WRONLY | O_TMPFILE, 0600));
  if (file.get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::string();
    return PathError("open", path, errno);
  }
  Status filled = FillDurably(file.get(), data, mode, path);
  if (!filled.ok()) return filled;
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = TemporaryName(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return temporary;
    }
    if (errno != EEXIST) break;
  }
#else
  (void)target, (void)data, (void)mode, (void)path;
#endif
  return std::string();
}

// The data in a complete file beside `target` named by TemporaryName.
Result<std::string> WriteNamed(const std::string& target, std::string_view data, int mode,
                               const std::string& path) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(target);
    fd = OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return PathError("open", path, errno);
  FileDescriptor file(fd);
  Status filled = FillDurably(file.get(), data, mode, path);
  if (filled.ok()) {
    if (int error = file.Close()) filled = PathError("close", path, error);
  }
  if (!filled.ok()) {
    ::unlink(temporary.c_str());
    return filled;
  }
  return temporary;
}

}  // namespace

Result<std::string> PlatformEnv::ReadFile(const std::string& path, uint64_t max_bytes) {
  // Opening without blocking: a FIFO would otherwise wait for a writer before
  // it could even be looked at.
  FileDescriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
  if (file.get() < 0) return PathError("open", path, errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return PathError("stat", path, errno);
  if (S_ISDIR(info.st_mode)) return PathError("read", path, EISDIR);
  // A FIFO, socket or device has no end that can be trusted (/dev/zero).
  if (!S_ISREG(info.st_mode)) return Status::Error("read " + path + ": not a regular file");
  const Status too_large =
      Status::Error("read " + path + ": the file is larger than " + SizeInWords(max_bytes));
  if (static_cast<uint64_t>(info.st_size) > max_bytes) return too_large;
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    // One byte past the limit tells a file that grew meanwhile.
    const uint64_t room = max_bytes - content.size();
    const size_t wanted = room >= sizeof buffer ? sizeof buffer : static_cast<size_t>(room) + 1;
    ssize_t got = ::read(file.get(), buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (got == 0) break;
    if (static_cast<uint64_t>(got) > max_bytes - content.size()) return too_large;
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

Status PlatformEnv::WriteFile(const std::string& path, std::string_view data, int mode) {
  // As for reading: a FIFO in the file's place must not block the program,
  // and nothing but a regular file is written.
  FileDescriptor file(
      OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, mode));
  if (file.get() < 0) return PathError("open", path, errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return PathError("stat", path, errno);
  if (!S_ISREG(info.st_mode)) return Status::Error("write " + path + ": not a regular file");
  if (::ftruncate(file.get(), 0) != 0) return PathError("truncate", path, errno);
  if (int error = WriteAll(file.get(), data)) return PathError("write", path, error);
  if (int error = file.Close()) return PathError("close", path, error);
  return Status::OK();
}

Status PlatformEnv::WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  // Errors name `path` as the caller gave it: the link, its target and the
  // temporary file are this function's own business.
  Result<std::string> target = FinalTarget(path);
  if (!target.ok()) return target.status();
  RemoveStaleTemporaries(*target);
  Result<std::string> temporary = WriteUnnamed(*target, data, mode, path);
  if (temporary.ok() && temporary->empty()) temporary = WriteNamed(*target, data, mode, path);
  if (!temporary.ok()) return temporary.status();
  if (::rename(temporary->c_str(), target->c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary->c_str());
    return PathError("rename", path, error);
  }
  SyncDirectory(ParentDir(*target));
  return Status::OK();
}

Status PlatformEnv::MakeDirs(const std::string& path, int mode) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Status::OK();
    return PathError("mkdir", path, ENOTDIR);
  }
  // Create the parent first; trailing separators belong to this element.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.find_last_of('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    size_t parent_end = slash;
    while (parent_end > 1 && path[parent_end - 1] == '/') --parent_end;
    Status parent = MakeDirs(path.substr(0, parent_end), mode);
    if (!parent.ok()) return parent;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int error = errno;
    // Another process may have created it meanwhile.
    if (IsDirectory(path)) return Status::OK();
    return PathError("mkdir", path, error);
  }
  return Status::OK();
}

Status PlatformEnv::RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Status::OK();
  int error = errno;
  // An empty folder of that name goes too; its error wins unless it merely
  // says that the path is not a folder.
  if (::rmdir(path.c_str()) == 0) return Status::OK();
  if (errno != ENOTDIR) error = errno;
  return PathError("remove", path, error);
}

Status PlatformEnv::Rename(const std::string& from, const std::string& to) {
  return RenamePath(from, to);
}

Status PlatformEnv::Link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return Status::OK();
  return PathError("link", from + " " + to, errno);
}

Status PlatformEnv::Chmod(const std::string& path, int mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return Status::OK();
  return PathError("chmod", path, errno);
}

bool PlatformEnv::Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

namespace {

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }  // closing lets go of the lock

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> PlatformEnv::LockFile(const std::string& path,
                                                        std::chrono::milliseconds wait) {
  FileDescriptor file(
      OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (file.get() < 0) return PathError("open", path, errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return PathError("stat", path, errno);
  if (!S_ISREG(info.st_mode)) return Status::Error("lock " + path + ": not a regular file");
  const auto give_up = std::chrono::steady_clock::now() + wait;
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return PathError("lock", path, errno);
    if (std::chrono::steady_clock::now() >= give_up) {
      return Status::Busy("lock " + path + ": still held by another process");
    }
    // flock has no timed wait; a configure run holds the lock for milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int fd = file.get();
  file.Release();
  return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd));
}

Result<std::string> PlatformEnv::ExecutablePath() {
  constexpr const char* kSelf = "/proc/self/exe";
  std::string buffer(256, '\0');
  while (true) {
    ssize_t length = ::readlink(kSelf, buffer.data(), buffer.size());
    if (length < 0) return PathError("readlink", kSelf, errno);
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // The kernel marks an executable whose file was unlinked after start.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.ends_with(kDeleted)) buffer.resize(buffer.size() - kDeleted.size());
  return buffer;
}

Result<std::string> PlatformEnv::ResolveLinks(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return PathError("lstat", path, errno);
  std::string result(resolved);
  std::free(resolved);
  return result;
}

namespace {

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : file_(fd), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    if (int error = WriteAll(file_.get(), data)) return PathError("write", path_, error);
    return Status::OK();
  }
  Status Sync() override {
    if (::fsync(file_.get()) != 0) return PathError("sync", path_, errno);
    return Status::OK();
  }
  Status Close() override {
    if (file_.get() < 0) return Status::OK();
    if (int error = file_.Close()) return PathError("close", path_, error);
    return Status::OK();
  }
  Status Seal() override { return Close(); }
  // POSIX renames only by name.
  Status RenameTo(const std::string& to) override { return RenamePath(path_, to); }

 private:
  FileDescriptor file_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<WritableFile>> PlatformEnv::CreateNewFile(const std::string& path,
                                                                 int mode) {
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) return PathError("open", path, errno);
  return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd, path));
}

// The backup is a second name of the program and the replacement is renamed
// over it, so the path holds a whole program at every moment, even when the
// process is killed half-way.
Status Env::ReplaceProgram(const std::string& program, const std::string& replacement_path,
                           std::unique_ptr<WritableFile> replacement) {
  const std::string backup_path = program + ".backup";
  (void)RemoveFile(backup_path);
  if (Status s = Link(program, backup_path); !s.ok()) {
    replacement.reset();
    (void)RemoveFile(replacement_path);
    return s.Wrap("backing up current binary");
  }
  Status installed = replacement->RenameTo(program);
  replacement.reset();
  // Installed or not, the program never left its path; the backup is not
  // needed.
  (void)RemoveFile(backup_path);
  return installed.ok() ? installed : installed.Wrap("installing new binary");
}

}  // namespace zandrel
