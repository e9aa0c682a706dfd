// The printer's first look at an answer (output::NewLook), taken while the
// answer arrives: the transport shows it the body as it grows. Once the body
// passes a megabyte the look goes on on a second thread that follows the
// receiving one, so that checking a large answer costs next to no time
// beyond receiving it; the printer finishes the look on the last bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "json/quick_check.h"
#include "transport/transport.h"

namespace zandrel::commands {

class LookAsItArrives : public BodyWatcher {
 public:
  LookAsItArrives() = default;
  ~LookAsItArrives() override;
  LookAsItArrives(const LookAsItArrives&) = delete;
  LookAsItArrives& operator=(const LookAsItArrives&) = delete;

  void Begin() override;
  void Grown(std::string_view body) override;
  void Release() override;

  // Once the exchange is over: the look at the last answer's body, for the
  // printer to finish; null when no body began or the look had to be given
  // up (memory ran out), and the printer looks for itself.
  json::QuickCheck* look();

 private:
  // Below this the look goes on on the receiving thread; the follower also
  // waits for this much more before it reads on.
  static constexpr size_t kFollowBytes = size_t{1} << 20;
  static constexpr size_t kStepBytes = 256 * 1024;

  void Follow();
  void Stop();
  // Reads on through `body`; false, with the look given up, when that threw.
  bool Continue(std::string_view body);

  std::optional<json::QuickCheck> look_;
  std::thread follower_;
  // Between the threads, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable more_;  // for the follower: more body, or stop
  std::condition_variable idle_;  // for a release: the follower stopped reading
  std::string_view shown_;        // the body as far as shown; empty once released
  size_t read_ = 0;               // how far the follower has read
  bool waiting_ = false;          // the follower waits for more_
  bool reading_ = false;          // the follower reads shown_
  bool stop_ = false;
  std::atomic<bool> given_up_ = false;  // set by whichever thread reads
};

}  // namespace zandrel::commands
