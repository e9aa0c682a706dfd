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

// The real Env is built before the wrapper that passes calls on to it.
class RealEnvHolder {
 protected:
  std::unique_ptr<Env> real_ = NewPlatformEnv("zandrel/1.0.0");
};

class FakeEnv : private RealEnvHolder, public EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(*real_) {}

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
  Result<std::string> ExecutablePath() override { return executable_path; }

  std::unique_ptr<Transport> NewTransport() override {
    if (transport_factory) return transport_factory();
    return NewDefaultTransport(TransportOptions{
        [this](std::string_view name) { return GetEnv(name); }, "zandrel/1.0.0"});
  }
};

}  // namespace zandrel::testing
