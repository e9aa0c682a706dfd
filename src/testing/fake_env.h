// An Env for tests: a fixed environment, a home folder and a clock that only
// change when told to, sleeps that are recorded instead of waited, a settable
// executable path and, when a test sets one, a scripted transport. Files and
// programs are the real ones, so tests work in temporary folders; a test
// injects a fault by overriding one method (a Rename that fails, say).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace zandrel::testing {

class FakeEnv : public Env {
 public:
  std::map<std::string, std::string, std::less<>> env;
  std::string home = "/nonexistent-home";
  LocalTime now{1'767'225'600'000'000'000LL, 0};  // 2026-01-01T00:00:00Z
  std::vector<std::chrono::seconds> sleeps;
  Result<std::string> executable_path = std::string("/nonexistent/zandrel");
  // Unset: the platform's transport, with proxies read from `env`.
  std::function<std::unique_ptr<Transport>()> transport_factory;

  std::optional<std::string> GetEnv(std::string_view name) const override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  std::string HomeDir() const override { return home; }
  LocalTime Now() const override { return now; }
  void Sleep(std::chrono::seconds d) override { sleeps.push_back(d); }

  Result<std::string> ReadFile(const std::string& path) override { return real_->ReadFile(path); }
  Status WriteFile(const std::string& path, std::string_view data, int mode) override {
    return real_->WriteFile(path, data, mode);
  }
  Status WriteFileAtomic(const std::string& path, std::string_view data, int mode) override {
    return real_->WriteFileAtomic(path, data, mode);
  }
  Status MakeDirs(const std::string& path, int mode) override {
    return real_->MakeDirs(path, mode);
  }
  Status RemoveFile(const std::string& path) override { return real_->RemoveFile(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    return real_->Rename(from, to);
  }
  Status Link(const std::string& from, const std::string& to) override {
    return real_->Link(from, to);
  }
  Status Chmod(const std::string& path, int mode) override { return real_->Chmod(path, mode); }
  bool Exists(const std::string& path) override { return real_->Exists(path); }
  Result<std::string> ResolveLinks(const std::string& path) override {
    return real_->ResolveLinks(path);
  }
  Result<std::unique_ptr<WritableFile>> CreateNewFile(const std::string& path,
                                                      int mode) override {
    return real_->CreateNewFile(path, mode);
  }
  Result<std::string> ExecutablePath() override { return executable_path; }
  Result<int> RunProgram(const ProgramRun& run) override { return real_->RunProgram(run); }

  std::unique_ptr<Transport> NewTransport() override {
    if (transport_factory) return transport_factory();
    return NewDefaultTransport(TransportOptions{
        [this](std::string_view name) { return GetEnv(name); }, "zandrel/1.0.0"});
  }

 private:
  std::unique_ptr<Env> real_ = NewPlatformEnv("zandrel/1.0.0");
};

}  // namespace zandrel::testing
