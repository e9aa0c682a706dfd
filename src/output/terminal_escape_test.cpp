#include "output/terminal_escape.h"

#include <gtest/gtest.h>

namespace zandrel::output {
namespace {

TEST(EscapeControlsForTerminal, EscapesC0DelAndC1Only) {
  EXPECT_EQ(EscapeControlsForTerminal("plain \t\n text é → ✓"), "plain \t\n text é → ✓");
  EXPECT_EQ(EscapeControlsForTerminal(std::string("\x00\x01\x1b\r\x7f", 5)),
            "\\u0000\\u0001\\u001b\\u000d\\u007f");
  EXPECT_EQ(EscapeControlsForTerminal("a\xC2\x80" "b\xC2\x9F" "c\xC2\xA0"), "a\\u0080b\\u009fc\xC2\xA0");
  // Invalid UTF-8 is not a control character and passes through.
  EXPECT_EQ(EscapeControlsForTerminal("\xC2\xFF\x80"), "\xC2\xFF\x80");
  EXPECT_EQ(EscapeControlsForTerminal("end\xC2"), "end\xC2");
}

}  // namespace
}  // namespace zandrel::output
