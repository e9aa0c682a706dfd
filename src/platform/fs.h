// The real file system, with a POSIX and a Windows implementation
// (fs_posix.cpp, fs_win.cpp), behind the platform's Env: the program reaches
// files through Env (platform/env.h, where each operation is described);
// tests use these directly to set up and inspect folders. Paths are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace zandrel::fs {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

// See Env::ReadFile.
Result<std::string> ReadFile(const std::string& path, uint64_t max_bytes = kNoSizeLimit);
// Creates or truncates the file and writes in place; `mode` applies at creation.
Status WriteFile(const std::string& path, std::string_view data, int mode);
// Writes a temporary file in the same folder and renames it over `path`, so
// the old file survives any failure; the result has exactly `mode`.
Status WriteFileAtomic(const std::string& path, std::string_view data, int mode);
// Creates the folder and every missing parent; an existing folder is fine.
Status MakeDirs(const std::string& path, int mode);
Status RemoveFile(const std::string& path);
// Renames, replacing an existing target.
Status Rename(const std::string& from, const std::string& to);
Status Link(const std::string& from, const std::string& to);
Status Chmod(const std::string& path, int mode);
bool Exists(const std::string& path);
// The running executable's path, and a path with symbolic links resolved.
Result<std::string> ExecutablePath();
Result<std::string> ResolveLinks(const std::string& path);
Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path, int mode);
Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, std::chrono::milliseconds wait);

// Joins with the platform separator and cleans the result lexically: repeated
// separators, "." elements and a trailing separator go, ".." elements are
// resolved, and on Windows forward slashes become backslashes.
std::string Join(std::string_view a, std::string_view b);

}  // namespace zandrel::fs
