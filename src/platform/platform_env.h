// The part of the platform's Env that is the same on every system: files
// through the fs:: layer and transports from NewDefaultTransport.
// env_posix.cpp and env_win.cpp add environment, clock, sleep and programs.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/fs.h"

namespace zandrel {

class PlatformEnvBase : public Env {
 public:
  explicit PlatformEnvBase(std::string user_agent) : user_agent_(std::move(user_agent)) {}

  Result<std::string> ReadFile(const std::string& path, uint64_t max_bytes) override {
    return fs::ReadFile(path, max_bytes);
  }
  Status WriteFile(const std::string& path, std::string_view data, int mode) override {
    return fs::WriteFile(path, data, mode);
  }
  Status WriteFileAtomic(const std::string& path, std::string_view data, int mode) override {
    return fs::WriteFileAtomic(path, data, mode);
  }
  Status MakeDirs(const std::string& path, int mode) override { return fs::MakeDirs(path, mode); }
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path,
                                             std::chrono::milliseconds wait) override {
    return fs::LockFile(path, wait);
  }
  Status RemoveFile(const std::string& path) override { return fs::RemoveFile(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    return fs::Rename(from, to);
  }
  Status Link(const std::string& from, const std::string& to) override {
    return fs::Link(from, to);
  }
  Status Chmod(const std::string& path, int mode) override { return fs::Chmod(path, mode); }
  bool Exists(const std::string& path) override { return fs::Exists(path); }
  Result<std::string> ResolveLinks(const std::string& path) override {
    return fs::ResolveLinks(path);
  }
  Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path,
                                                      int mode) override {
    return fs::CreateNewFile(path, mode);
  }
  Result<std::string> ExecutablePath() override { return fs::ExecutablePath(); }

  std::unique_ptr<Transport> NewTransport() override {
    return NewDefaultTransport(TransportOptions{
        [this](std::string_view name) { return GetEnv(name); }, user_agent_});
  }

 private:
  std::string user_agent_;
};

}  // namespace zandrel
