#include "output/run_in_order.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zandrel::output {
namespace {

// Texts made ahead beside those being made, so that a worker that finishes
// early finds a free slot while the texts before its own are still being
// made.
constexpr size_t kSpareSlots = 1;

class OrderedRuns {
 public:
  OrderedRuns(size_t count, size_t workers, const MakeFunction& make, const EmitFunction& emit)
      : count_(count), make_(make), emit_(emit), slots_(workers + kSpareSlots) {
    threads_.reserve(workers);
    try {
      for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      StopAndJoin();
      throw;
    }
  }
  ~OrderedRuns() { StopAndJoin(); }  // when emit threw
  OrderedRuns(const OrderedRuns&) = delete;
  OrderedRuns& operator=(const OrderedRuns&) = delete;

  // Hands the texts over in order, then ends the work.
  void Emit() {
    for (size_t index = 0; index < count_ && EmitRun(index);) ++index;
    StopAndJoin();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  enum class State { kEmpty, kPart, kDone };
  // A cache line each: a maker appends to its text (and so writes the
  // string's size) all the time, which would slow down the makers of texts
  // in the same line.
  struct alignas(64) Slot {
    std::string text;
    State state = State::kEmpty;
  };

  Slot& SlotOf(size_t index) { return slots_[index % slots_.size()]; }

  // Emits the parts of run `index` as they come and its end; false when the
  // work stops.
  bool EmitRun(size_t index) {
    Slot& slot = SlotOf(index);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || slot.state != State::kEmpty; });
      if (stopped_) return false;
      const bool done = slot.state == State::kDone;
      // The maker leaves the slot alone until it is empty again.
      lock.unlock();
      const bool wanted = emit_(slot.text);
      slot.text.clear();
      lock.lock();
      slot.state = State::kEmpty;
      if (!wanted) stopped_ = true;
      if (done) next_emitted_ = index + 1;
      changed_.notify_all();
      if (!wanted) return false;
      if (done) return true;
    }
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || next_made_ == count_ || next_made_ < next_emitted_ + slots_.size(); });
      if (stopped_ || next_made_ == count_) return;
      const size_t index = next_made_++;
      Slot& slot = SlotOf(index);
      lock.unlock();
      try {
        make_(index, &slot.text, [&](std::string*) { return HandOver(&slot, State::kPart); });
        HandOver(&slot, State::kDone);
      } catch (...) {
        lock.lock();
        if (!error_) error_ = std::current_exception();
        stopped_ = true;
        changed_.notify_all();
        return;
      }
      lock.lock();
    }
  }

  void StopAndJoin() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  // Marks the slot's text as ready and waits until it has been emitted;
  // false once the work stops.
  bool HandOver(Slot* slot, State state) {
    std::unique_lock lock(mutex_);
    if (stopped_) return false;
    slot->state = state;
    changed_.notify_all();
    if (state == State::kDone) return true;
    changed_.wait(lock, [&] { return stopped_ || slot->state == State::kEmpty; });
    return !stopped_;
  }

  const size_t count_;
  const MakeFunction& make_;
  const EmitFunction& emit_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;  // any change of the state below
  size_t next_made_ = 0;     // the next index to make
  size_t next_emitted_ = 0;  // every index before it has been emitted
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace

void MakeInOrder(size_t count, size_t workers, const MakeFunction& make, const EmitFunction& emit) {
  if (workers <= 1 || count <= 1) {
    std::string text;
    bool wanted = true;
    const json::FlushFunction flush = [&emit, &wanted](std::string* part) {
      wanted = emit(*part);
      part->clear();
      return wanted;
    };
    for (size_t index = 0; index < count && wanted; ++index) {
      make(index, &text, flush);
      wanted = wanted && emit(text);
      text.clear();
    }
    return;
  }
  OrderedRuns(count, workers, make, emit).Emit();
}

}  // namespace zandrel::output
