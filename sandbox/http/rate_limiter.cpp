/*
 * Counts requests per key in fixed one-second windows, each starting with its key's first request,
 * and drops ended windows as it goes.
 */
#include "http/rate_limiter.h"

#include <utility>

namespace zandrel::sandbox {

RateLimiter::RateLimiter(int per_second, MonotonicClock clock)
    : per_second_(per_second), clock_(std::move(clock)) {}

bool RateLimiter::Allow(const std::string& key) {
  if (per_second_ <= 0) return true;
  const auto now = clock_();
  if (now - last_sweep_ >= std::chrono::seconds(1)) {
    std::erase_if(windows_, [now](const auto& entry) { return now - entry.second.start >= std::chrono::seconds(1); });
    last_sweep_ = now;
  }
  Window& window = windows_.try_emplace(key, Window{now, 0}).first->second;
  // Sweeps run at least a second apart, so an ended window may still be stored.
  if (now - window.start >= std::chrono::seconds(1)) window = Window{now, 0};
  if (window.count >= per_second_) return false;
  ++window.count;
  return true;
}

}  // namespace zandrel::sandbox
