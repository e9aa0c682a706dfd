/*
 * Checks the text helpers with tables of inputs and expected results, one test per helper. Each
 * failing row prints its input, so the loop does not hide which case broke. The rows concentrate
 * on edges: empty text, bytes outside ASCII, the limits of the integer range and replacements that
 * contain their own pattern.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zandrel {
namespace {

TEST(TrimTest, TakesTheGivenBytesFromTheEnds) {
  struct Case {
    std::string text, bytes, trim, trim_end;
  };
  // The bytes 0xA0 and 0x85 count as spaces in some locales but must survive here. The rows with
  // an embedded NUL give the length 3 explicitly, because a plain literal would end at the first
  // NUL.
  for (const Case& c : std::vector<Case>{
           {" \t\n\v\f\ra b\r\f\v\n\t ", std::string(kAsciiSpace), "a b", " \t\n\v\f\ra b"},
           {"a", std::string(kAsciiSpace), "a", "a"},
           {" \t ", std::string(kAsciiSpace), "", ""},
           {"", std::string(kAsciiSpace), "", ""},
           {"\xA0x\xA0\x85", std::string(kAsciiSpace), "\xA0x\xA0\x85", "\xA0x\xA0\x85"},
           {"\r x \r", " \t", "\r x \r", "\r x \r"},
           {" \tx\r \r", " \t\r", "x", " \tx"},
           {std::string("\0x\0", 3), std::string(kAsciiSpace), std::string("\0x\0", 3),
            std::string("\0x\0", 3)}}) {
    EXPECT_EQ(Trim(c.text, c.bytes), c.trim) << c.text;
    EXPECT_EQ(TrimEnd(c.text, c.bytes), c.trim_end) << c.text;
  }
  // These two calls leave out the second argument and so cover the default byte set.
  EXPECT_EQ(Trim(" a\n"), "a");
  EXPECT_EQ(TrimEnd(" a\n"), " a");
}

TEST(AsciiLowerTest, LowersOnlyAsciiLetters) {
  // The last two bytes encode a non-ASCII capital in UTF-8 and must come back unchanged.
  EXPECT_EQ(AsciiLower("HTTPS://Host-1.Example:8080/\xC3\x84"), "https://host-1.example:8080/\xC3\x84");
}

TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
  struct Case {
    std::string text, from, to, want;
  };
  // In the second row each of three hits becomes "aa", giving six letters; rescanning the output
  // would never finish.
  for (const Case& c : std::vector<Case>{{"/t/:id/v/:id", ":id", "7", "/t/7/v/7"},
                                         {"aaa", "a", "aa", "aaaaaa"},
                                         {"{{X}}{{X}}", "{{X}}", "{{X}}-", "{{X}}-{{X}}-"},
                                         {"none", "x", "y", "none"},
                                         {"", "x", "y", ""}}) {
    std::string text = c.text;
    ReplaceAll(text, c.from, c.to);
    EXPECT_EQ(text, c.want) << c.text;
  }
}

TEST(ParseDecimalTest, SignedDecimalWithinRange) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  };
  // The rows on either side of the 64-bit limits show that overflow gives nullopt instead of a
  // clamped value. "+-1" covers the check for a second sign after "+".
  for (const Case& c : std::vector<Case>{{"0", 0},
                                         {"+7", 7},
                                         {"-3", -3},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN},
                                         {"9223372036854775808", std::nullopt},
                                         {"", std::nullopt},
                                         {"+", std::nullopt},
                                         {"+-1", std::nullopt},
                                         {"--1", std::nullopt},
                                         {"1.5", std::nullopt},
                                         {" 1", std::nullopt},
                                         {"0x10", std::nullopt}}) {
    EXPECT_EQ(ParseDecimal(c.text), c.want) << c.text;
  }
}

TEST(SizeInWords, NamesTheLargestWholeUnit) {
  // 1536 is above 1 KiB but not a whole multiple, so it stays in bytes.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {uint64_t{1} << 30, "1 GiB"}, {uint64_t{512} << 20, "512 MiB"}, {64 * 1024, "64 KiB"},
      {1536, "1536 bytes"},         {100, "100 bytes"},              {0, "0 bytes"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(SizeInWords(bytes), want) << bytes;
}

}  // namespace
}  // namespace zandrel
