// Per-key request budget for the --rate-limit option: at most N requests in
// each one-second window per API key (or per client address for requests
// without a key). A window is forgotten once it has ended, so the limiter
// holds no more keys than it saw in the last second. The clock is injected
// so the windows can be stepped in tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace zandrel::sandbox {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

class RateLimiter {
 public:
  // `per_second` 0 means no limit.
  RateLimiter(int per_second, MonotonicClock clock);

  // Counts one request for `key`; false when its window is already full
  // (the refused request is not counted).
  bool Allow(const std::string& key);
  // How many keys have a window open (for tests).
  std::size_t keys() const { return windows_.size(); }

 private:
  struct Window {
    std::chrono::steady_clock::time_point start;
    int count = 0;
  };

  int per_second_;
  MonotonicClock clock_;
  std::map<std::string, Window> windows_;
  std::chrono::steady_clock::time_point last_sweep_{};
};

}  // namespace zandrel::sandbox
