/*
 * Runs a resumable JSON look over a body that is still growing, on the caller's thread until the
 * body reaches 1 MiB and on a follower thread from then on. Grown hands over each longer view and
 * Release withdraws it under the same mutex. Stop joins the follower, so that Begin, look() and
 * the destructor have the look to themselves.
 */
#include "commands/look_as_it_arrives.h"

#include <new>

#include "output/printer.h"

namespace zandrel::commands {

LookAsItArrives::~LookAsItArrives() { Stop(); }

void LookAsItArrives::Begin() {
  Stop();
  given_up_ = false;
  look_.emplace(output::NewLook());
}

void LookAsItArrives::Grown(std::string_view body) {
  if (given_up_) return;
  if (!follower_.joinable()) {
    if (body.size() < kFollowBytes) {
      Continue(body);
      return;
    }
    // No lock is needed yet: the follower starts two lines below.
    shown_ = body;
    read_ = 0;
    follower_ = std::thread([this] { Follow(); });
    return;
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = body;
    // A follower that is not waiting needs no signal, since it tests the new size before it
    // sleeps.
    wake = waiting_ && body.size() >= read_ + kStepBytes;
  }
  if (wake) more_.notify_one();
}

void LookAsItArrives::Release() {
  if (!follower_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  shown_ = {};
  // The caller may free the buffer after this, so a read in progress must end first.
  idle_.wait(lock, [this] { return !reading_; });
}

json::QuickCheck* LookAsItArrives::look() {
  Stop();
  return look_ && !given_up_ ? &*look_ : nullptr;
}

void LookAsItArrives::Follow() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    waiting_ = true;
    more_.wait(lock, [this] { return stop_ || (!shown_.empty() && shown_.size() >= read_ + kStepBytes); });
    waiting_ = false;
    if (stop_) return;
    const std::string_view body = shown_;
    reading_ = true;
    lock.unlock();
    const bool going = Continue(body);
    lock.lock();
    reading_ = false;
    read_ = body.size();
    idle_.notify_all();
    if (!going) return;
  }
}

void LookAsItArrives::Stop() {
  if (!follower_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  more_.notify_one();
  follower_.join();
  stop_ = false;
  shown_ = {};
}

// An exception must not leave the follower (it would end the program) nor
// a half-read look behind.
bool LookAsItArrives::Continue(std::string_view body) {
  try {
    look_->Continue(body);
    return true;
  } catch (const std::bad_alloc&) {
    given_up_ = true;
    return false;
  }
}

}  // namespace zandrel::commands
