#include "commands/look_as_it_arrives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/cuts.h"

namespace zandrel::commands {
namespace {

// A listing of `count` objects, some with escapes, larger than the size at
// which the look moves to its own thread when count is large.
std::string Listing(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",\n ";
    text += "{\"id\":" + std::to_string(i) + ",\"title\":\"task \\\"" + std::to_string(i) +
            "\\\" \xC3\xA9t\xC3\xA9\",\"done\":" + (i % 2 == 0 ? "true" : "false") + ",\"score\":-1.25}";
  }
  return text + "]";
}

// Shows `body` to the watcher as a transport would: 16 KB pieces into a
// buffer that moves (copied to a new block, the old one freed right after
// the release) every `move_every` pieces; then the end of the exchange.
void Arrive(LookAsItArrives& watcher, std::string_view body, size_t move_every) {
  constexpr size_t kPiece = 16 * 1024;
  // Each block holds the whole body, so that only a move moves it.
  const auto new_block = [&body](std::string_view content) {
    auto block = std::make_unique<std::string>();
    block->reserve(body.size());
    block->append(content);
    return block;
  };
  auto block = new_block("");
  watcher.Begin();
  for (size_t at = 0, pieces = 1; at < body.size(); at += kPiece, ++pieces) {
    if (pieces % move_every == 0) {
      auto moved = new_block(*block);
      watcher.Release();
      block = std::move(moved);
    }
    block->append(body.substr(at, kPiece));
    watcher.Grown(*block);
  }
  watcher.Release();
}

// Small and large bodies (the large ones read on the second thread), moved
// often and never: the look answers as one taken at the whole text, with
// its cuts.
TEST(LookAsItArrivesTest, AnswersAsALookAtTheWholeBody) {
  const std::string valid = Listing(40000);  // about 2.9 MB
  ASSERT_GT(valid.size(), size_t{2} << 20);
  std::string broken = valid;
  broken[broken.size() / 2] = '}';
  for (const std::string& body : {Listing(3), valid, broken}) {
    for (size_t move_every : {size_t{7}, size_t{100000}}) {
      LookAsItArrives watcher;
      Arrive(watcher, body, move_every);
      json::QuickCheck* look = watcher.look();
      ASSERT_NE(look, nullptr);
      const bool plain = &body != &broken;
      EXPECT_EQ(look->Finish(body), plain) << body.size() << " moved every " << move_every;
      if (plain) EXPECT_EQ(look->cuts(), json::FindCuts(body));
    }
  }
}

// A second answer (a retry's) starts the look over.
TEST(LookAsItArrivesTest, EachAnswerIsLookedAtFromItsBeginning) {
  const std::string first = "{\"error\":\"slow down\"" + std::string(size_t{2} << 20, ' ');  // cut short
  const std::string second = Listing(30000);
  LookAsItArrives watcher;
  Arrive(watcher, first, 5);
  Arrive(watcher, second, 5);
  json::QuickCheck* look = watcher.look();
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(look->Finish(second));
  EXPECT_EQ(look->cuts(), json::FindCuts(second));
}

TEST(LookAsItArrivesTest, NoBodyNoLook) {
  LookAsItArrives watcher;
  EXPECT_EQ(watcher.look(), nullptr);
}

}  // namespace
}  // namespace zandrel::commands
