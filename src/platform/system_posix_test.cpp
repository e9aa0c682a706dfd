/*
 * Checks RealSystem against the process's own environment, which ScopedEnv changes for the length
 * of a block. This works because each lookup reads the environment anew.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/system.h"

namespace zandrel {
namespace {

// Sets or unsets a variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, since a later setenv may invalidate the pointer. An empty old_ means the variable
    // was unset, so the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemTest, GetEnvTellsUnsetFromEmpty) {
  {
    ScopedEnv unset("ZANDREL_TEST_VARIABLE", nullptr);
    EXPECT_EQ(RealSystem().GetEnv("ZANDREL_TEST_VARIABLE"), std::nullopt);
  }
  {
    ScopedEnv empty("ZANDREL_TEST_VARIABLE", "");
    EXPECT_EQ(RealSystem().GetEnv("ZANDREL_TEST_VARIABLE"), std::optional<std::string>(""));
  }
  ScopedEnv set("ZANDREL_TEST_VARIABLE", "a value");
  EXPECT_EQ(GetEnvOrEmpty(RealSystem(), "ZANDREL_TEST_VARIABLE"), "a value");
}

TEST(SystemTest, HomeDirPrefersHomeAndFallsBackToTheAccount) {
  {
    ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(RealSystem().HomeDir(), "/some/home");
  }
  struct passwd* account = ::getpwuid(::getuid());
  if (account == nullptr) GTEST_SKIP() << "no account entry for this user";
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(RealSystem().HomeDir(), account->pw_dir);
}

// The inner block restores TZ before the last tzset(), which then reloads the original zone.
TEST(SystemTest, NowCarriesTheLocalZoneOffset) {
  {
    // In TZ the number is what is added to local time to reach UTC, hence the minus for east.
    ScopedEnv zone("TZ", "UTC-3");  // three hours east of UTC, no daylight saving
    ::tzset();
    LocalTime now = RealSystem().Now();
    EXPECT_EQ(now.utc_offset_seconds, 3 * 3600);
    int64_t seconds = now.unix_nanos / 1'000'000'000;
    EXPECT_LE(std::abs(seconds - static_cast<int64_t>(std::time(nullptr))), 5);
  }
  ::tzset();
}

}  // namespace
}  // namespace zandrel
