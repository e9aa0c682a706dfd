// The platform's Env: one class on every system, each method doing what
// env.h describes. Its methods are written per system, the process and
// environment in env_posix.cpp / env_win.cpp and the files in
// fs_posix.cpp / fs_win.cpp. Only those files and NewPlatformEnv use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace zandrel {

class PlatformEnv final : public Env {
 public:
  std::optional<std::string> GetEnv(std::string_view name) const override;
  std::string HomeDir() const override;
  LocalTime Now() const override;
  void Sleep(std::chrono::seconds duration) override;

  Result<std::string> ReadFile(const std::string& path, uint64_t max_bytes) override;
  Status WriteFile(const std::string& path, std::string_view data, int mode) override;
  Status WriteFileAtomic(const std::string& path, std::string_view data, int mode) override;
  Status MakeDirs(const std::string& path, int mode) override;
  Status RemoveFile(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Link(const std::string& from, const std::string& to) override;
  Status Chmod(const std::string& path, int mode) override;
  bool Exists(const std::string& path) override;
  Result<std::string> ResolveLinks(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path, int mode) override;
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path,
                                             std::chrono::milliseconds wait) override;

  Result<std::string> ExecutablePath() override;
  Result<ProgramExit> RunProgram(const ProgramRun& run) override;
};

}  // namespace zandrel
