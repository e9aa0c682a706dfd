#include "output/terminal_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zandrel::output {
namespace {

TEST(EscapeControlsForTerminal, EscapesC0DelAndC1Only) {
  EXPECT_EQ(EscapeControlsForTerminal("plain \t\n text é → ✓"), "plain \t\n text é → ✓");
  EXPECT_EQ(EscapeControlsForTerminal(std::string("\x00\x01\x1b\r\x7f", 5)),
            "\\u0000\\u0001\\u001b\\u000d\\u007f");
  EXPECT_EQ(EscapeControlsForTerminal("a\xC2\x80" "b\xC2\x9F" "c\xC2\xA0"), "a\\u0080b\\u009fc\xC2\xA0");
  // Other invalid UTF-8 passes through, but a stray byte in the C1 range is
  // shown: a terminal in an 8-bit character set would obey it.
  EXPECT_EQ(EscapeControlsForTerminal("\xC2\xFF\x80"), "\xC2\xFF\\x80");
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

}  // namespace
}  // namespace zandrel::output
