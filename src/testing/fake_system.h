// A System for tests: a fixed environment, a clock that only moves when told
// to, and sleeps that are recorded instead of waited.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/system.h"

namespace zandrel::testing {

class FakeSystem : public System {
 public:
  std::map<std::string, std::string, std::less<>> env;
  std::string home = "/nonexistent-home";
  LocalTime now{1'767'225'600'000'000'000LL, 0};  // 2026-01-01T00:00:00Z
  std::vector<std::chrono::seconds> sleeps;

  std::optional<std::string> GetEnv(std::string_view name) const override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  std::string HomeDir() const override { return home; }
  LocalTime Now() const override { return now; }
  void Sleep(std::chrono::seconds d) override { sleeps.push_back(d); }
};

}  // namespace zandrel::testing
