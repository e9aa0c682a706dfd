/*
 * Pins the value readers and the FlagSet parser to exact results, down to the wording of failure
 * reasons. Whole numbers go through a table: one parameterized test body takes a case and checks
 * either its value or its message. The FlagSet tests declare flags with the factory functions,
 * wrap them in FlagValue and read the outcome back through Find, once after a parse and once with
 * no parse at all.
 */
#include "cli/flag.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

namespace zandrel::cli {
namespace {

struct IntegerCase {
  std::string text;
  std::optional<int64_t> value;  // nullopt: the parse fails
  // Compared only when value is empty, so successful cases leave it out.
  std::string reason = "";
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIntegerTest, ReadsValueOrFails) {
  const IntegerCase& c = GetParam();
  Result<int64_t> parsed = ParseInteger(c.text);
  // Asks whether a value is present, not whether it is nonzero, so the case "0" with value 0 takes
  // the success branch.
  if (c.value) {
    ASSERT_OK(parsed);
    EXPECT_EQ(*parsed, *c.value);
  } else {
    // The number is streamed only when the parse wrongly succeeded, which is the one case where
    // there is a number to read.
    ASSERT_FALSE(parsed.ok()) << *parsed;
    EXPECT_EQ(parsed.status().message(), c.reason);
  }
}

// The limits are asymmetric: -9223372036854775808 must be read although its digits without the
// sign exceed INT64_MAX. Bad syntax outranks overflow, so the long run of nines ending in z
// reports invalid syntax, not out of range. A leading zero selects octal, which makes 010 read as
// 8 and 08 fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIntegerTest,
    ::testing::Values(
        IntegerCase{"48", 48}, IntegerCase{"0", 0}, IntegerCase{"-42", -42}, IntegerCase{"+7", 7},
        IntegerCase{"0x18", 24}, IntegerCase{"0X1f", 31}, IntegerCase{"010", 8},
        IntegerCase{"0o17", 15}, IntegerCase{"0O17", 15}, IntegerCase{"0b101", 5},
        IntegerCase{"-0x10", -16}, IntegerCase{"1_000", 1000}, IntegerCase{"0x_ff", 255},
        IntegerCase{"0_10", 8}, IntegerCase{"1_2_3", 123},
        IntegerCase{"9223372036854775807", INT64_MAX},
        IntegerCase{"-9223372036854775808", INT64_MIN},
        IntegerCase{"0x7fffffffffffffff", INT64_MAX},
        IntegerCase{"9223372036854775808", std::nullopt,
                    "parsing \"9223372036854775808\": value out of range"},
        IntegerCase{"-9223372036854775809", std::nullopt,
                    "parsing \"-9223372036854775809\": value out of range"},
        IntegerCase{"99999999999999999999999", std::nullopt,
                    "parsing \"99999999999999999999999\": value out of range"},
        IntegerCase{"99999999999999999999999z", std::nullopt,
                    "parsing \"99999999999999999999999z\": invalid syntax"},
        IntegerCase{"--1", std::nullopt, "parsing \"--1\": invalid syntax"},
        IntegerCase{"abc", std::nullopt, "parsing \"abc\": invalid syntax"},
        IntegerCase{"", std::nullopt, "parsing \"\": invalid syntax"},
        IntegerCase{"-", std::nullopt, "parsing \"-\": invalid syntax"},
        IntegerCase{"0x", std::nullopt, "parsing \"0x\": invalid syntax"},
        IntegerCase{"08", std::nullopt, "parsing \"08\": invalid syntax"},
        IntegerCase{"0b102", std::nullopt, "parsing \"0b102\": invalid syntax"},
        IntegerCase{"12a", std::nullopt, "parsing \"12a\": invalid syntax"},
        IntegerCase{"1__0", std::nullopt, "parsing \"1__0\": invalid syntax"},
        IntegerCase{"_1", std::nullopt, "parsing \"_1\": invalid syntax"},
        IntegerCase{"1_", std::nullopt, "parsing \"1_\": invalid syntax"},
        IntegerCase{" 1", std::nullopt, "parsing \" 1\": invalid syntax"},
        IntegerCase{"1.5", std::nullopt, "parsing \"1.5\": invalid syntax"}));

TEST(ParseOnOffTest, AcceptsExactlyTheTwelveWords) {
  for (const char* on : {"1", "t", "T", "TRUE", "true", "True"}) {
    Result<bool> parsed = ParseOnOff(on);
    ASSERT_TRUE(parsed.ok()) << on;
    EXPECT_TRUE(*parsed) << on;
  }
  for (const char* off : {"0", "f", "F", "FALSE", "false", "False"}) {
    Result<bool> parsed = ParseOnOff(off);
    ASSERT_TRUE(parsed.ok()) << off;
    EXPECT_FALSE(*parsed) << off;
  }
  // Near misses: case is not folded freely and blanks are not trimmed, so tRUE and " true" must
  // fail.
  for (const char* bad : {"", "yes", "on", "tRUE", "2", " true"}) {
    Result<bool> parsed = ParseOnOff(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
  }
  EXPECT_EQ(ParseOnOff("maybe").status().message(), "parsing \"maybe\": invalid syntax");
}

TEST(FlagSetTest, ParsesValuesAndTracksWhatWasGiven) {
  FlagSet flags({FlagValue{TextFlag("title", "")}, FlagValue{IntFlag("hours", "", 48)},
                 FlagValue{BoolFlag("json", "")}, FlagValue{HelpFlag("x")}});
  // --hours takes the next word, 0x18, as its value 24, while the on/off flag --json leaves b as a
  // positional. A lone - is positional too. The first -- is dropped and ends flag reading, so the
  // later --json and -h come back as plain words.
  Result<std::vector<std::string>> positional =
      flags.Parse({"a", "--title=", "--hours", "0x18", "--json", "b", "-", "--", "--json", "-h"});
  ASSERT_OK(positional);
  EXPECT_EQ(*positional, (std::vector<std::string>{"a", "b", "-", "--json", "-h"}));
  // An empty value given on purpose differs from an absent flag only in changed, as the default
  // text is empty too.
  EXPECT_TRUE(flags.Find("title")->changed);
  EXPECT_EQ(flags.Find("title")->text, "");
  EXPECT_EQ(flags.Find("hours")->integer, 24);
  EXPECT_TRUE(flags.Find("json")->on);
  EXPECT_FALSE(flags.Find("help")->changed);
}

TEST(FlagSetTest, StartsAtDefaults) {
  FlagSet flags({FlagValue{TextFlag("output", "", "table")}, FlagValue{IntFlag("hours", "", 48)},
                 FlagValue{BoolFlag("on", "", true)}});
  EXPECT_EQ(flags.Find("output")->text, "table");
  EXPECT_EQ(flags.Find("hours")->integer, 48);
  EXPECT_TRUE(flags.Find("on")->on);
  EXPECT_FALSE(flags.Find("output")->changed);
  EXPECT_EQ(flags.Find("nosuch"), nullptr);
}

}  // namespace
}  // namespace zandrel::cli
