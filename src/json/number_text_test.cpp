/*
 * Checks the two text layouts of a double against one table, and the range shortcut against the
 * real conversion. Each table row holds both expected texts, so the different points at which the
 * layouts switch to an exponent can be seen side by side. The range test puts the same token
 * through IsSurelyInRange and ReadJsonNumber.
 */
#include "json/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zandrel::json {
namespace {

struct NumberCase {
  double value;
  std::string json;
  std::string general;
};

class NumberTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, Formats) {
  std::string json;
  AppendJsonNumber(GetParam().value, &json);
  EXPECT_EQ(json, GetParam().json);
  std::string general;
  AppendGeneralNumber(GetParam().value, &general);
  EXPECT_EQ(general, GetParam().general);
}

// JSON form stays plain from 1e-6 up to but not including 1e21, general form from 1e-4 up to 1e6,
// and rows sit on those edges. 9007199254740991 is written as an integer, while 2^53 and above go
// through the shortest digits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTextTest,
    ::testing::Values(NumberCase{0, "0", "0"}, NumberCase{-0.0, "-0", "-0"},
                      NumberCase{3.5, "3.5", "3.5"}, NumberCase{100, "100", "100"},
                      NumberCase{1e21, "1e+21", "1e+21"}, NumberCase{1e20, "100000000000000000000", "1e+20"},
                      NumberCase{1234567.5, "1234567.5", "1.2345675e+06"},
                      NumberCase{123456.5, "123456.5", "123456.5"},
                      NumberCase{0.00001, "0.00001", "1e-05"}, NumberCase{0.0001, "0.0001", "0.0001"},
                      NumberCase{0.000001, "0.000001", "1e-06"}, NumberCase{1e-7, "1e-7", "1e-07"},
                      NumberCase{-1.5e-10, "-1.5e-10", "-1.5e-10"},
                      NumberCase{1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
                      NumberCase{5e-324, "5e-324", "5e-324"}, NumberCase{0.1, "0.1", "0.1"},
                      NumberCase{123.456, "123.456", "123.456"}, NumberCase{-42, "-42", "-42"},
                      // Whole numbers on both sides of 2^53.
                      NumberCase{9007199254740991.0, "9007199254740991", "9.007199254740991e+15"},
                      NumberCase{-9007199254740992.0, "-9007199254740992", "-9.007199254740992e+15"},
                      NumberCase{9007199254740994.0, "9007199254740994", "9.007199254740994e+15"}));

// IsSurelyInRange lets the reader skip converting a number, so it must
// never hold for one that ReadJsonNumber refuses.
TEST(NumberRangeTest, SurelyInRangeOnlyForNumbersThatRead) {
  struct Case {
    std::string token;
    bool surely;
    bool reads;
  };
  const std::string nines(300, '9');
  // A row may be false then true, which only costs a conversion, but true then false must not
  // occur. The length counts sign and point: one minus, 297 nines and ".5" make 300.
  const Case cases[] = {
      {"0", true, true},
      {"-12.5", true, true},
      {nines, true, true},                              // 1e300 - 1
      {"-" + nines.substr(3) + ".5", true, true},       // 300 characters
      {"0." + std::string(297, '0') + "1", true, true},  // 1e-298
      {nines + "9", false, true},                        // 301 digits: fits, but is read to know
      {"1" + std::string(309, '0'), false, false},       // 1e309
      {"1e308", false, true},
      {"1e309", false, false},
      {"1E-400", false, true},  // too small reads as zero
  };
  for (const Case& c : cases) {
    // Failures print the token's length, since several tokens run to hundreds of digits.
    EXPECT_EQ(IsSurelyInRange(c.token), c.surely) << c.token.size() << " characters";
    double value = 0;
    EXPECT_EQ(ReadJsonNumber(c.token, &value), c.reads) << c.token.size() << " characters";
  }
}

}  // namespace
}  // namespace zandrel::json
