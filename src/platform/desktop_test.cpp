/*
 * Runs both outcomes of RefuseDesktopStart against a string stream and a fake Env that records the
 * sleeps asked for.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include "testing/fake_env.h"

namespace zandrel {
namespace {

TEST(RefuseDesktopStart, ShowsTheMessageAndWaitsFiveSeconds) {
  StringOutputStream err;
  testing::FakeEnv sys;
  EXPECT_TRUE(RefuseDesktopStart(true, err, sys));
  EXPECT_EQ(err.str(),
            "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  // Comparing the whole list also shows that there was exactly one sleep.
  EXPECT_EQ(sys.sleeps, std::vector<std::chrono::seconds>{std::chrono::seconds(5)});
}

TEST(RefuseDesktopStart, DoesNothingForAConsoleStart) {
  StringOutputStream err;
  testing::FakeEnv sys;
  EXPECT_FALSE(RefuseDesktopStart(false, err, sys));
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(sys.sleeps.empty());
}

}  // namespace
}  // namespace zandrel
