// The file operations of the platform's Env on Windows, and the program
// swap of a self-update. Paths arrive as UTF-8 and go to the wide
// API; errors carry the system's message behind the operation and path
// ("open C:\x\config.json: Access is denied."). Permission bits only decide
// the read-only attribute: a mode without the owner's write bit makes the
// file read-only, any other leaves it writable.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/platform_env.h"
#include "platform/utf16_win.h"

namespace zandrel {
namespace {

constexpr int kOwnerWrite = 0200;
// Names a temporary file may take before the write gives up.
constexpr int kTemporaryNameTries = 1000;

bool IsMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_BAD_NETPATH;
}

Status ErrorFor(std::string_view operation, const std::string& path, DWORD code) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += win::ErrorText(code);
  if (IsMissing(code)) return Status::NotFound(std::move(message));
  return Status::Error(std::move(message));
}

Status LastErrorFor(std::string_view operation, const std::string& path) {
  return ErrorFor(operation, path, GetLastError());
}

// Owns a HANDLE from CreateFileW and closes it once.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Hands the handle over; it is no longer closed here.
  void Release() { handle_ = INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "\\?\C:\x" becomes "C:\x" and "\\?\UNC\server\share" becomes "\\server\share".
std::wstring StripVerbatimPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the volume prefix: "C:" or "\\server\share"; 0 for none.
size_t VolumeLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t end = 2;
    for (int parts = 0; parts < 2; ++parts) {
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      if (parts == 0 && end < path.size()) ++end;
    }
    return end;
  }
  return 0;
}

Status WriteAll(HANDLE file, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) {
      return LastErrorFor("write", path);
    }
    data.remove_prefix(written);
  }
  return Status::OK();
}

DWORD AttributesFor(int mode) {
  return (mode & kOwnerWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// Writes the handle's file to its end and closes it.
Status WriteAndClose(FileHandle& file, std::string_view data, const std::string& path) {
  Status written = WriteAll(file.get(), data, path);
  if (!written.ok()) return written;
  if (!file.Close()) return LastErrorFor("close", path);
  return Status::OK();
}

// A file that must not exist yet: CREATE_NEW refuses any existing name, a
// symbolic link or junction included, and the flag keeps a reparse point
// from being followed. `share` is what others may do with it while it is open.
HANDLE CreateNew(const std::string& path, int mode, DWORD share) {
  return CreateFileW(win::Widen(path).c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                     AttributesFor(mode) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Env::Rename, which a written file's RenameTo shares.
Status RenamePath(const std::string& from, const std::string& to) {
  // Windows allows renaming the image of a running program, which the
  // self-update relies on; deleting it is what fails.
  if (!MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return ErrorFor("rename", from + " " + to, GetLastError());
  }
  return Status::OK();
}

// Env::ResolveLinks, which writing through a link shares.
Result<std::string> ResolvePath(const std::string& path) {
  // Opening the path follows every link on it; the handle then names the
  // final file. Backup semantics let folders be opened too.
  FileHandle file(CreateFileW(win::Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return LastErrorFor("open", path);
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return LastErrorFor("GetFinalPathNameByHandle", path);
    if (length < buffer.size()) {
      buffer.resize(length);
      return win::Narrow(StripVerbatimPrefix(std::move(buffer)));
    }
    buffer.resize(length);  // too small: `length` is the size needed
  }
}

// The file that writing `path` replaces: the one a symbolic link leads to,
// so that the link stays; `path` itself otherwise, and for a dangling link.
std::string ReplacedFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  Result<std::string> resolved = ResolvePath(path);
  return resolved.ok() ? *resolved : path;
}

// Removes the temporary files of `path` ("<path>.tmp<pid>-<n>") that
// writers killed before their rename left behind; those of live processes
// stay.
void RemoveStaleTemporaries(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string prefix = path.substr(dir.size()) + ".tmp";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(win::Widen(path + ".tmp*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = win::Narrow(found.cFileName);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash + 1 == name.size() ||
        dash - prefix.size() > 9 ||
        name.find_first_not_of("0123456789-", prefix.size()) != std::string::npos ||
        name.find('-', dash + 1) != std::string::npos) {
      continue;
    }
    const DWORD owner = static_cast<DWORD>(std::stoul(name.substr(prefix.size(), dash - prefix.size())));
    if (owner == 0 || owner == GetCurrentProcessId()) continue;
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner)) {
      CloseHandle(process);
      continue;
    }
    // Any other failure than "no such process" (access denied) means alive.
    if (GetLastError() != ERROR_INVALID_PARAMETER) continue;
    const std::wstring stale = win::Widen(dir + name);
    SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(stale.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

Result<std::string> PlatformEnv::ReadFile(const std::string& path, uint64_t max_bytes) {
  FileHandle file(CreateFileW(win::Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastErrorFor("open", path);
  // A pipe or a device has no end that can be trusted.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Status::Error("read " + path + ": not a regular file");
  }
  const Status too_large =
      Status::Error("read " + path + ": the file is larger than " + SizeInWords(max_bytes));
  std::string content;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    if (static_cast<uint64_t>(size.QuadPart) > max_bytes) return too_large;
    content.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buffer[64 * 1024];
  for (;;) {
    // One byte past the limit tells a file that grew meanwhile.
    const uint64_t room = max_bytes - content.size();
    const DWORD wanted = room >= sizeof buffer ? sizeof buffer : static_cast<DWORD>(room) + 1;
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, wanted, &read, nullptr)) {
      return LastErrorFor("read", path);
    }
    if (read == 0) break;
    if (read > max_bytes - content.size()) return too_large;
    content.append(buffer, read);
  }
  return content;
}

Status PlatformEnv::WriteFile(const std::string& path, std::string_view data, int mode) {
  FileHandle file(CreateFileW(win::Widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              CREATE_ALWAYS, AttributesFor(mode), nullptr));
  if (!file.valid()) return LastErrorFor("open", path);
  // Nothing but a file on disk is written: not a pipe, not a device.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Status::Error("write " + path + ": not a regular file");
  }
  return WriteAndClose(file, data, path);
}

Status PlatformEnv::WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  static std::atomic<unsigned> counter{0};
  // Errors name `path`; a symbolic link stays and its target is replaced.
  const std::string target = ReplacedFile(path);
  RemoveStaleTemporaries(target);
  // A fresh name, made only when nothing of that name exists: a file, hard
  // link or symbolic link planted at a predictable name is never written
  // through but passed over.
  std::string temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  for (int tries = 0; tries < kTemporaryNameTries && handle == INVALID_HANDLE_VALUE; ++tries) {
    temp = target + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter.fetch_add(1));
    // Written writable first; the read-only attribute, if asked for, comes
    // last so a failed rename leaves a temporary file that can be removed.
    handle = CreateNew(temp, 0600, kShareAll);
    code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (code != ERROR_SUCCESS && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) return ErrorFor("open", temp, code);
  FileHandle file(handle);
  Status written = WriteAndClose(file, data, temp);
  if (written.ok() && !(mode & kOwnerWrite)) written = Chmod(temp, mode);
  if (written.ok() && !MoveFileExW(win::Widen(temp).c_str(), win::Widen(target).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = LastErrorFor("rename", path);
  }
  if (!written.ok()) {
    Chmod(temp, 0600);
    DeleteFileW(win::Widen(temp).c_str());
  }
  return written;
}

Status PlatformEnv::MakeDirs(const std::string& path, int mode) {
  const DWORD existing = GetFileAttributesW(win::Widen(path).c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (existing & FILE_ATTRIBUTE_DIRECTORY) return Status::OK();
    return ErrorFor("mkdir", path, ERROR_ALREADY_EXISTS);
  }
  // The parent first: drop trailing separators, then the last element.
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end > 1) {
    std::string parent = path.substr(0, end - 1);
    const bool is_drive_root = parent.size() == 2 && parent[1] == ':';
    if (is_drive_root) parent += '\\';
    if (parent.size() > VolumeLength(parent)) {
      Status made = MakeDirs(parent, mode);
      if (!made.ok()) return made;
    }
  }
  if (!CreateDirectoryW(win::Widen(path).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    // Someone else may have made it in the meantime; a folder is fine.
    const DWORD now = GetFileAttributesW(win::Widen(path).c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return Status::OK();
    return ErrorFor("mkdir", path, code);
  }
  return Status::OK();
}

Status PlatformEnv::RemoveFile(const std::string& path) {
  const std::wstring wide = win::Widen(path);
  if (DeleteFileW(wide.c_str())) return Status::OK();
  const DWORD code = GetLastError();
  // A read-only file can be removed by the same user; clear the flag and try
  // once more, restoring it if that fails too.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      if (DeleteFileW(wide.c_str())) return Status::OK();
      SetFileAttributesW(wide.c_str(), attributes);
    }
  }
  return ErrorFor("remove", path, code);
}

Status PlatformEnv::Rename(const std::string& from, const std::string& to) {
  return RenamePath(from, to);
}

Status PlatformEnv::Link(const std::string& from, const std::string& to) {
  if (!CreateHardLinkW(win::Widen(to).c_str(), win::Widen(from).c_str(), nullptr)) {
    return ErrorFor("link", from + " " + to, GetLastError());
  }
  return Status::OK();
}

Status PlatformEnv::Chmod(const std::string& path, int mode) {
  const std::wstring wide = win::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorFor("chmod", path);
  const DWORD wanted = (mode & kOwnerWrite) ? (attributes & ~FILE_ATTRIBUTE_READONLY)
                                            : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted != attributes && !SetFileAttributesW(wide.c_str(), wanted)) {
    return LastErrorFor("chmod", path);
  }
  return Status::OK();
}

bool PlatformEnv::Exists(const std::string& path) {
  return GetFileAttributesW(win::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> PlatformEnv::ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Status::Error("GetModuleFileName: " + win::ErrorText(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return win::Narrow(StripVerbatimPrefix(std::move(buffer)));
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

Result<std::string> PlatformEnv::ResolveLinks(const std::string& path) {
  return ResolvePath(path);
}

namespace {

// Whether two handles name the same file with the same content stamp.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
         a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// Opened by CreateNewFile sharing reading only, so no one else can write,
// delete or rename the file while it is written.
class WindowsWritableFile : public WritableFile {
 public:
  WindowsWritableFile(HANDLE handle, std::string path) : file_(handle), path_(std::move(path)) {}

  Status Append(std::string_view data) override { return WriteAll(file_.get(), data, path_); }
  Status Sync() override {
    return FlushFileBuffers(file_.get()) ? Status::OK() : LastErrorFor("sync", path_);
  }
  Status Close() override { return file_.Close() ? Status::OK() : LastErrorFor("close", path_); }

  // A program cannot be started while its file is open for writing, so the
  // writing handle gives way to one that reads and may rename, sharing
  // reading only. The file it opens must be the one written, unchanged.
  Status Seal() override {
    BY_HANDLE_FILE_INFORMATION written{};
    if (!GetFileInformationByHandle(file_.get(), &written)) return LastErrorFor("stat", path_);
    if (!file_.Close()) return LastErrorFor("close", path_);
    file_.Reset(CreateFileW(win::Widen(path_).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file_.valid()) return LastErrorFor("open", path_);
    BY_HANDLE_FILE_INFORMATION sealed{};
    if (!GetFileInformationByHandle(file_.get(), &sealed) || !SameFile(written, sealed)) {
      file_.Close();
      return Status::Error("open " + path_ + ": the file changed after it was written");
    }
    sealed_ = true;
    return Status::OK();
  }

  Status RenameTo(const std::string& to) override {
    if (!sealed_) return RenamePath(path_, to);
    const std::wstring target = win::Widen(to);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    if (!SetFileInformationByHandle(file_.get(), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size()))) {
      return LastErrorFor("rename", path_ + " " + to);
    }
    return Status::OK();
  }

 private:
  FileHandle file_;
  std::string path_;
  bool sealed_ = false;
};

}  // namespace

Result<std::unique_ptr<WritableFile>> PlatformEnv::CreateNewFile(const std::string& path,
                                                                 int mode) {
  // Others may read the new file but not write, delete or rename it.
  HANDLE handle = CreateNew(path, mode, FILE_SHARE_READ);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorFor("open", path);
  return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(handle, path));
}

namespace {

class WindowsFileLock : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE handle) : file_(handle) {}
  // Closing the handle lets go of the lock.

 private:
  FileHandle file_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> PlatformEnv::LockFile(const std::string& path,
                                                        std::chrono::milliseconds wait) {
  FileHandle file(CreateFileW(win::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                              nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return LastErrorFor("open", path);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Status::Error("lock " + path + ": not a regular file");
  }
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED whole_file{};
    if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole_file)) {
      break;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return ErrorFor("lock", path, code);
    if (std::chrono::steady_clock::now() >= give_up) {
      return Status::Busy("lock " + path + ": still held by another process");
    }
    ::Sleep(10);  // a configure run holds the lock for milliseconds
  }
  HANDLE handle = file.get();
  file.Release();
  return std::unique_ptr<FileLock>(std::make_unique<WindowsFileLock>(handle));
}

// The image of a running program can be renamed but not replaced, so the
// program moves aside first; the path is empty for the moment in between.
Status Env::ReplaceProgram(const std::string& program, const std::string& replacement_path,
                           std::unique_ptr<WritableFile> replacement) {
  const std::string backup_path = program + ".backup";
  if (Status s = Rename(program, backup_path); !s.ok()) {
    replacement.reset();
    (void)RemoveFile(replacement_path);
    return s.Wrap("backing up current binary");
  }
  if (Status s = replacement->RenameTo(program); !s.ok()) {
    (void)Rename(backup_path, program);
    return s.Wrap("installing new binary");
  }
  replacement.reset();
  // The running image cannot be deleted; the backup then stays until the
  // next update replaces it.
  (void)RemoveFile(backup_path);
  return Status::OK();
}

}  // namespace zandrel
