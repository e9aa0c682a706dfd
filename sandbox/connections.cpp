#include "connections.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace zandrel::sandbox {
namespace {

// A thread per task up to kMostConnections at once; further tasks wait in
// order for a thread to finish. shutdown() waits for every task.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    JoinFinished();
    if (running_ == kMostConnections) {
      waiting_.push_back(std::move(task));
      return;
    }
    ++running_;
    // The thread moves itself to finished_ under the lock, so only after
    // it has been stored here.
    const auto self = threads_.emplace(threads_.end());
    *self = std::thread([this, self, task = std::move(task)]() mutable { Run(std::move(task), self); });
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
    JoinFinished();
  }

 private:
  void Run(std::function<void()> task, std::list<std::thread>::iterator self) {
    while (true) {
      task();
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.empty()) {
        finished_.splice(finished_.end(), threads_, self);
        --running_;
        idle_.notify_all();
        return;
      }
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }
  // With the mutex held: a finished thread has left Run, or is leaving it.
  void JoinFinished() {
    for (std::thread& thread : finished_) thread.join();
    finished_.clear();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<std::thread> threads_;
  std::list<std::thread> finished_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
};

}  // namespace

void ServeEachConnectionAlone(httplib::Server& server) {
  server.new_task_queue = [] { return new ConnectionThreads; };
  server.set_keep_alive_timeout(kIdleSeconds);
  server.set_read_timeout(kStallSeconds);
  server.set_write_timeout(kStallSeconds);
}

}  // namespace zandrel::sandbox
