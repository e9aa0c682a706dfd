#include "updater/rfc3339.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

#include <climits>

namespace zandrel::updater {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(RFC3339, FormatsLocalTimeWithOffsetAndTrimmedFraction) {
  struct Case {
    LocalTime time;
    const char* want;
  };
  const Case cases[] = {
      {{1'772'392'995 * kSecond + 507'123'400, 3600}, "2026-03-01T20:23:15.5071234+01:00"},
      {{1'772'392'995 * kSecond, 0}, "2026-03-01T19:23:15Z"},
      {{1'772'392'995 * kSecond + 500'000'000, -(5 * 3600 + 30 * 60)},
       "2026-03-01T13:53:15.5-05:30"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{-1, 0}, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    auto text = FormatRFC3339(c.time);
    ASSERT_TRUE(text.ok()) << c.want;
    EXPECT_EQ(*text, c.want);
    auto back = ParseRFC3339(*text);
    ASSERT_TRUE(back.ok()) << c.want;
    EXPECT_EQ(back->unix_nanos, c.time.unix_nanos) << c.want;
  }
}

TEST(RFC3339, ClampsTimesBeyondTheClockRange) {
  auto past = ParseRFC3339("0001-01-01T00:00:00Z");
  auto future = ParseRFC3339("9999-12-31T23:59:59Z");
  ASSERT_OK(past);
  ASSERT_OK(future);
  EXPECT_EQ(past->unix_nanos, INT64_MIN);
  EXPECT_EQ(future->unix_nanos, INT64_MAX);
}

TEST(RFC3339, RejectsMalformedText) {
  const char* bad[] = {"",
                       "2026-03-01",
                       "2026-03-01T19:23:15",
                       "2026-03-01 19:23:15Z",
                       "2026-02-30T00:00:00Z",
                       "2026-13-01T00:00:00Z",
                       "2026-03-01T24:00:00Z",
                       "2026-03-01T19:23:15.Z",
                       "2026-03-01T19:23:15+0100",
                       "2026-03-01T19:23:15Zjunk",
                       "yesterday"};
  for (const char* text : bad) EXPECT_FALSE(ParseRFC3339(text).ok()) << text;
}

}  // namespace
}  // namespace zandrel::updater
