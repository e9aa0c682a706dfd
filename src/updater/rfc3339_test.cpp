/*
 * Checks the formatter and the parser against each other: most tables pair an instant and offset
 * with its exact text, and one helper runs each pair both ways. The rest covers what has no round
 * trip, namely dates the clock cannot hold, which parse to its extremes, and malformed text, which
 * must fail.
 */
#include "updater/rfc3339.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "testing/status_matchers.h"

namespace zandrel::updater {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// `time` formats as `want`, which parses back to the same instant and zone.
void ExpectFormatsAndParsesBack(LocalTime time, const std::string& want) {
  SCOPED_TRACE(want);
  auto text = FormatRFC3339(time);
  ASSERT_OK(text);
  EXPECT_EQ(*text, want);
  auto back = ParseRFC3339(*text);
  ASSERT_OK(back);
  EXPECT_EQ(back->unix_nanos, time.unix_nanos);
  EXPECT_EQ(back->utc_offset_seconds, time.utc_offset_seconds);
}

TEST(RFC3339, FormatsLocalTimeWithOffsetAndTrimmedFraction) {
  struct Case {
    LocalTime time;
    const char* want;
  };
  // Second 1772392995 is 2026-03-01T19:23:15Z, so an offset of 3600 shows 20:23:15 and one of
  // -5:30 shows 13:53:15. The instant -1 checks the borrow before 1970.
  const Case cases[] = {
      {{1'772'392'995 * kSecond + 507'123'400, 3600}, "2026-03-01T20:23:15.5071234+01:00"},
      {{1'772'392'995 * kSecond, 0}, "2026-03-01T19:23:15Z"},
      {{1'772'392'995 * kSecond + 500'000'000, -(5 * 3600 + 30 * 60)},
       "2026-03-01T13:53:15.5-05:30"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{-1, 0}, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) ExpectFormatsAndParsesBack(c.time, c.want);
}

TEST(RFC3339, ClampsTimesBeyondTheClockRange) {
  auto past = ParseRFC3339("0001-01-01T00:00:00Z");
  auto future = ParseRFC3339("9999-12-31T23:59:59Z");
  ASSERT_OK(past);
  ASSERT_OK(future);
  EXPECT_EQ(past->unix_nanos, INT64_MIN);
  EXPECT_EQ(future->unix_nanos, INT64_MAX);
}

// The clamped extremes, seen from any zone, format as the instant they hold
// and parse back to themselves; so do the last representable seconds.
TEST(RFC3339, FormatsTheClampedExtremesInEveryZone) {
  struct Case {
    LocalTime time;
    const char* want;
  };
  // INT64_MAX is 9223372036 s and 854775807 ns, so taking off that fraction leaves the last whole
  // second; INT64_MIN mirrors it with 854775808. A positive offset on the maximum, or a negative
  // one on the minimum, would overflow if added in nanoseconds.
  const Case cases[] = {
      {{INT64_MAX, 0}, "2262-04-11T23:47:16.854775807Z"},
      {{INT64_MAX, 14 * 3600}, "2262-04-12T13:47:16.854775807+14:00"},
      {{INT64_MAX, -(23 * 3600 + 59 * 60)}, "2262-04-10T23:48:16.854775807-23:59"},
      {{INT64_MIN, 0}, "1677-09-21T00:12:43.145224192Z"},
      {{INT64_MIN, -12 * 3600}, "1677-09-20T12:12:43.145224192-12:00"},
      {{INT64_MIN, 23 * 3600 + 59 * 60}, "1677-09-22T00:11:43.145224192+23:59"},
      {{INT64_MAX - 854'775'807, 0}, "2262-04-11T23:47:16Z"},
      {{INT64_MIN + 854'775'808, 3600}, "1677-09-21T01:12:44+01:00"},
      {{INT64_MIN + 1, 0}, "1677-09-21T00:12:43.145224193Z"},
  };
  for (const Case& c : cases) ExpectFormatsAndParsesBack(c.time, c.want);
  // What the parser clamps to, shifted by the zone it was written in.
  for (const char* text : {"9999-12-31T23:59:59+01:00", "0000-01-01T00:00:00-23:59"}) {
    auto parsed = ParseRFC3339(text);
    ASSERT_TRUE(parsed.ok()) << text;
    // Only success is checked, because the text does not come back: the first formats as
    // 2262-04-12T00:47:16.854775807+01:00.
    EXPECT_TRUE(FormatRFC3339(*parsed).ok()) << text;
  }
}

TEST(RFC3339, RejectsMalformedText) {
  // Complete dates with one flaw reach the later checks: no zone, a space for the T, day 30 in
  // February, a point without digits, an offset without its colon, text after the Z.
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
