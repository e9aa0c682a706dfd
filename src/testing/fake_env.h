// An Env for tests: a fixed environment, a home folder and a clock that only
// change when told to, sleeps that are recorded instead of waited and a
// settable executable path. Files and programs are the real ones, so tests
// work in temporary folders; a test injects a fault by overriding one
// method (a Rename that fails, say). RealEnv() is the platform's Env itself,
// for tests that set up and inspect folders.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace zandrel::testing {

// The platform's Env, made once.
inline Env& RealEnv() {
  static Env* const env = NewPlatformEnv().release();
  return *env;
}

class FakeEnv : public EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(RealEnv()) {}

  std::map<std::string, std::string, std::less<>> env;
  std::string home = "/nonexistent-home";
  LocalTime now{1'767'225'600'000'000'000LL, 0};  // 2026-01-01T00:00:00Z
  std::vector<std::chrono::seconds> sleeps;
  Result<std::string> executable_path = std::string("/nonexistent/zandrel");

  std::optional<std::string> GetEnv(std::string_view name) const override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  std::string HomeDir() const override { return home; }
  LocalTime Now() const override { return now; }
  void Sleep(std::chrono::seconds d) override { sleeps.push_back(d); }
  Result<std::string> ExecutablePath() override { return executable_path; }
};

}  // namespace zandrel::testing
