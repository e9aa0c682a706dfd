// The sandbox clock: standing at a start time, moving forward only, and
// never past the last time it can write.
#include "domain/clock.h"

#include <gtest/gtest.h>

namespace zandrel::sandbox {
namespace {

TEST(SandboxClockTest, MovesForwardUpToItsLimitAndStaysThere) {
  // 21900 days after 1970 is 2029-12-17, well short of kLatestTime. The lambda holds `wall` by
  // reference, so time stands still until the test changes it.
  auto wall = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 60));
  SandboxClock clock([&wall] { return wall; }, std::nullopt);
  EXPECT_EQ(clock.MoveTo(clock.Now() - std::chrono::seconds(1)).code(), 422);
  EXPECT_EQ(clock.MoveTo(kLatestTime + std::chrono::seconds(1)).code(), 400);
  ASSERT_TRUE(clock.MoveTo(kLatestTime).ok());
  EXPECT_EQ(clock.Now(), kLatestTime);
  // Base plus offset now lies an hour past the limit, so this exercises the cap in Now(); the
  // stored offset is unchanged and Allows still accepts it.
  wall += std::chrono::hours(1);
  EXPECT_EQ(clock.Now(), kLatestTime);
  EXPECT_TRUE(clock.Allows(clock.offset()));
  EXPECT_FALSE(clock.Allows(std::chrono::seconds(-1)));
  EXPECT_FALSE(clock.Allows(kLatestTime.time_since_epoch() + std::chrono::seconds(1)));
}

TEST(SandboxClockTest, StandsAtItsStartTimeUntilMoved) {
  const TimePoint start = *ParseTime("2031-05-06T07:08:09Z");
  // The wall clock reads 1970, decades from the start time, so any use of it as the base would
  // show in Now().
  auto wall = std::chrono::system_clock::time_point(std::chrono::hours(1));
  SandboxClock clock([&wall] { return wall; }, start);
  wall += std::chrono::hours(5);
  EXPECT_EQ(clock.Now(), start);
  ASSERT_TRUE(clock.MoveTo(start + std::chrono::hours(2)).ok());
  EXPECT_EQ(FormatTime(clock.Now()), "2031-05-06T09:08:09Z");
  EXPECT_EQ(clock.offset(), std::chrono::hours(2));
}

}  // namespace
}  // namespace zandrel::sandbox
