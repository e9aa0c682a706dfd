#include "output/run_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace zandrel::output {
namespace {

void Pause(size_t index) { std::this_thread::sleep_for(std::chrono::microseconds(index * 7919 % 300)); }

// The texts of runs made at uneven speeds, some handed over in parts, come
// out whole and in order.
TEST(MakeInOrder, HandsTheTextsOverInOrder) {
  for (const size_t workers : {1, 2, 5}) {
    std::string expected;
    for (size_t i = 0; i < 60; ++i) expected += "<" + std::to_string(i) + "|" + std::to_string(i) + ">";
    std::string emitted;
    MakeInOrder(
        60, workers,
        [](size_t index, std::string* text, const json::FlushFunction& flush) {
          Pause(index);
          *text += "<" + std::to_string(index) + "|";
          // A part handed over leaves the text empty; a mark shows otherwise.
          if (index % 3 == 0 && (!flush(text) || !text->empty())) text->append("!");
          Pause(index + 1);
          *text += std::to_string(index) + ">";
        },
        [&emitted](std::string_view text) {
          emitted += text;
          return true;
        });
    EXPECT_EQ(emitted, expected) << workers << " workers";
  }
}

// Once emit wants no more, a run waiting to hand over a part learns so and
// the runs not yet begun are never made.
TEST(MakeInOrder, StopsWhenEmitWantsNoMore) {
  for (const size_t workers : {1, 3}) {
    std::atomic<size_t> made = 0;
    int emits = 0;
    MakeInOrder(
        1000, workers,
        [&made](size_t, std::string* text, const json::FlushFunction& flush) {
          ++made;
          do {
            text->append("part");
          } while (flush(text));  // a run that goes on for as long as it is read
        },
        [&emits](std::string_view) { return ++emits < 3; });
    EXPECT_EQ(emits, 3) << workers << " workers";
    EXPECT_LT(made, 20u) << workers << " workers";
  }
}

// An exception from make reaches the caller, after the texts before its run,
// also while other runs wait for their turn to hand over parts.
TEST(MakeInOrder, RethrowsWhatMakeThrows) {
  for (const size_t workers : {1, 2, 4}) {
    for (const size_t failing : {0, 5}) {
      std::string emitted;
      const auto make = [failing](size_t index, std::string* text, const json::FlushFunction& flush) {
        if (index == failing) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          throw std::runtime_error("no memory");
        }
        text->append(std::to_string(index));
        if (index > failing) (void)flush(text);
      };
      const auto emit = [&emitted](std::string_view text) {
        emitted += text;
        return true;
      };
      EXPECT_THROW(MakeInOrder(100, workers, make, emit), std::runtime_error) << workers << " workers";
      EXPECT_EQ(emitted, std::string("01234").substr(0, failing)) << workers << " workers";
    }
  }
}

}  // namespace
}  // namespace zandrel::output
