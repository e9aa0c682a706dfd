#include "http/connections.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zandrel::sandbox {
namespace {

// Threads for connections, started as they are needed and then kept: a
// task goes to a waiting thread, else to a new one while there are fewer
// than kMostConnections, else it waits in order for a thread to be free.
// shutdown() lets the threads finish every task and ends them.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    // Each queued task needs a waiting thread of its own: one already
    // woken for an earlier task must not be counted twice.
    if (tasks_.size() > waiting_ && threads_.size() < kMostConnections) {
      threads_.emplace_back([this] { Work(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      ++waiting_;
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --waiting_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::thread> threads_;  // only enqueue and shutdown change it, on the listening thread
  std::deque<std::function<void()>> tasks_;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace

void ServeEachConnectionAlone(httplib::Server& server) {
  server.new_task_queue = [] { return new ConnectionThreads; };
  server.set_keep_alive_timeout(kIdleSeconds);
  server.set_read_timeout(kStallSeconds);
  server.set_write_timeout(kStallSeconds);
}

}  // namespace zandrel::sandbox
