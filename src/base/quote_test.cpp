/*
 * Fixes the exact output of the quoting functions, byte for byte. The double-quoted form is
 * checked through a table whose rows each run as a separate test; the other forms have plain
 * tests. Expected texts with escapes are mostly raw strings, in which a backslash is a character
 * of the output.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

struct QuoteCase {
  std::string input;
  std::string quoted;
};

class QuoteTextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTextTest, EscapesLikeTheMessagesExpect) {
  EXPECT_EQ(QuoteText(GetParam().input), GetParam().quoted);
}

// The row with \x00 passes a length of 5 (ESC, [, 0, m, NUL), because a plain literal would stop
// at the NUL. In C3 28 only the first byte is invalid; the second is an ordinary parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteTextTest,
    ::testing::Values(QuoteCase{"updte", "\"updte\""}, QuoteCase{"", "\"\""},
                      QuoteCase{"say \"hi\"\\", R"("say \"hi\"\\")"},
                      QuoteCase{"a\tb\nc\r", R"("a\tb\nc\r")"},
                      QuoteCase{"\a\b\f\v", R"("\a\b\f\v")"},
                      QuoteCase{std::string("\x1b[0m\x00", 5), R"("\x1b[0m\x00")"},
                      QuoteCase{"\x7f", R"("\x7f")"},
                      QuoteCase{"bad\xff\xfe", R"("bad\xff\xfe")"},
                      QuoteCase{"\xc3\x28", R"("\xc3(")"},       // truncated sequence
                      QuoteCase{"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
                      QuoteCase{"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x99\x82", "\"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x99\x82\""},
                      QuoteCase{"\xc2\xa0", R"("\u00a0")"},      // no-break space
                      QuoteCase{"\xc2\x85", R"("\u0085")"},      // C1 control
                      QuoteCase{"\xef\xbb\xbf", R"("\ufeff")"},  // byte-order mark
                      QuoteCase{"\xe2\x80\x8b", R"("\u200b")"},  // zero-width space
                      QuoteCase{"\xee\x80\x80", R"("\ue000")"},  // private use
                      QuoteCase{"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
                      QuoteCase{"it's", "\"it's\""}));

TEST(QuoteCharacterTest, QuotesOneCharacter) {
  EXPECT_EQ(QuoteCharacter('x'), "'x'");
  EXPECT_EQ(QuoteCharacter('\''), R"('\'')");
  EXPECT_EQ(QuoteCharacter('"'), "'\"'");
  EXPECT_EQ(QuoteCharacter('\t'), R"('\t')");
  EXPECT_EQ(QuoteCharacter(0), R"('\x00')");
  EXPECT_EQ(QuoteCharacter(0xE9), "'\xc3\xa9'");
  // A surrogate has no UTF-8 form, so the replacement character's three bytes are expected.
  EXPECT_EQ(QuoteCharacter(0xD800), "'\xef\xbf\xbd'");
}

TEST(QuoteGoBackquotedTest, UsesBackquotesOnlyWhenNothingNeedsEscaping) {
  EXPECT_EQ(QuoteBackquoted("nosuch"), "`nosuch`");
  EXPECT_EQ(QuoteBackquoted("tab\tok"), "`tab\tok`");
  // The fallback is double-quoted, and there a back quote needs no escape.
  EXPECT_EQ(QuoteBackquoted("a`b"), "\"a`b\"");
  EXPECT_EQ(QuoteBackquoted("line\n"), R"("line\n")");
  EXPECT_EQ(QuoteBackquoted("\xff"), R"("\xff")");
  EXPECT_EQ(QuoteBackquotedList({"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(QuoteBackquotedList({"a", "b c"}), "[`a` `b c`]");
  EXPECT_EQ(QuoteBackquotedList({}), "[]");
}

}  // namespace
}  // namespace zandrel
