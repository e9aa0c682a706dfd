/*
 * Feeds byte strings to the three escaping functions and compares the whole result, so a character
 * escaped needlessly fails a case just as a missed one does. The tables pair an input with its
 * expected text. Non-ASCII input is mostly spelled as UTF-8 bytes, which keeps invisible and
 * reordering characters readable here and allows invalid sequences.
 */
#include "output/terminal_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zandrel::output {
namespace {

TEST(EscapeControlsForTerminal, EscapesC0DelAndC1Only) {
  // The arrow is E2 86 92: its last two bytes lie in 0x80..0x9F but belong to a valid sequence, so
  // they must not be taken for stray C1 bytes.
  EXPECT_EQ(EscapeControlsForTerminal("plain \t\n text é → ✓"), "plain \t\n text é → ✓");
  // The explicit length 5 keeps the leading NUL, at which a plain literal would end.
  EXPECT_EQ(EscapeControlsForTerminal(std::string("\x00\x01\x1b\r\x7f", 5)),
            "\\u0000\\u0001\\u001b\\u000d\\u007f");
  // The literals are split because a hex escape takes every hex digit that follows: "\x80b" would
  // be one escape. U+00A0 is the first code point past C1 and stays.
  EXPECT_EQ(EscapeControlsForTerminal("a\xC2\x80" "b\xC2\x9F" "c\xC2\xA0"), "a\\u0080b\\u009fc\xC2\xA0");
  // Other invalid UTF-8 passes through, but a stray byte in the C1 range is
  // shown: a terminal in an 8-bit character set would obey it.
  EXPECT_EQ(EscapeControlsForTerminal("\xC2\xFF\x80"), "\xC2\xFF\\x80");
  // A lead byte at the very end has no continuation byte to read and passes through unchanged.
  EXPECT_EQ(EscapeControlsForTerminal("end\xC2"), "end\xC2");
}

TEST(EscapeControlsForTerminal, ShowsEscapeSequencesOfErrorBodies) {
  struct Case {
    std::string text, shown;
  };
  for (const Case& c : std::vector<Case>{
           {"plain {\"a\": 1}", "plain {\"a\": 1}"},
           {"tab\tand\nline", "tab\tand\nline"},
           {"\x1b[31mred\x1b[0m\a", "\\u001b[31mred\\u001b[0m\\u0007"},
           {"cr\r" + std::string(1, '\0') + "\x7f", "cr\\u000d\\u0000\\u007f"},
           {"c1 \xC2\x9B\xC2\x80 nbsp \xC2\xA0", "c1 \\u009b\\u0080 nbsp \xC2\xA0"},
           {"\xC3\xBC \xE2\x86\x92 \xF0\x9F\x98\x80", "\xC3\xBC \xE2\x86\x92 \xF0\x9F\x98\x80"},
           {"stray \x9B[2J \xff", "stray \\x9b[2J \xff"}}) {
    EXPECT_EQ(EscapeControlsForTerminal(c.text), c.shown);
  }
}

TEST(EscapeEveryControl, EscapesReorderingCharactersAndSeparators) {
  struct Case {
    std::string text, shown;
  };
  for (const Case& c : std::vector<Case>{
           {"1.1.0", "1.1.0"},
           {"1.1.0\n\t", "1.1.0\\u000a\\u0009"},
           {"\xE2\x80\xAE" "0.1.1", "\\u202e0.1.1"},
           {"1\xE2\x80\x8E.\xE2\x80\x8F", "1\\u200e.\\u200f"},
           {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
           {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
           {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
           // Neighbours: zero-width joiner, narrow no-break space, invisible
           // plus, inhibit symmetric swapping; and a cut sequence, whose stray byte
           // in the C1 range is shown as always.
           {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA4\xE2\x81\xAA", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA4\xE2\x81\xAA"},
           {"\xE2\x80", "\xE2\\x80"}}) {
    EXPECT_EQ(EscapeEveryControl(c.text), c.shown);
    // Tab and line feed may differ between the two functions, but U+202E must not survive the
    // other one either.
    EXPECT_EQ(EscapeControlsForTerminal(c.text).find("\xE2\x80\xAE"), std::string::npos);
  }
}

TEST(EscapeJsonForTerminal, EscapesC1AndReorderingCharactersOnly) {
  struct Case {
    std::string json, shown;
  };
  for (const Case& c : std::vector<Case>{
           {"{\"a\": \"b\"}", "{\"a\": \"b\"}"},
           {"\"\xC2\x80\xC2\x9F\xC2\xA0\"", "\"\\u0080\\u009f\xC2\xA0\""},
           {"\"\xE2\x80\xAE\xE2\x81\xA6x\xE2\x86\x92\"", "\"\\u202e\\u2066x\xE2\x86\x92\""},
           {"\"\xC3\xBC\xF0\x9F\x98\x80\"", "\"\xC3\xBC\xF0\x9F\x98\x80\""}}) {
    // The function edits its argument in place, so it gets a copy of the const case.
    std::string text = c.json;
    EscapeJsonForTerminal(&text);
    EXPECT_EQ(text, c.shown);
  }
}

}  // namespace
}  // namespace zandrel::output
