// Quoting of texts inside messages, in the same form as the error and help
// texts users already know from this program: a double-quoted string with
// backslash escapes ("a\tb"), a single-quoted character ('x') and a
// back-quoted word when it needs no escapes (`word`). Valid UTF-8 that is
// printable stays as it is; control characters, invalid bytes and invisible
// characters are escaped as \n, \x1b, \u00a0 and so on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// "text" with backslash escapes.
std::string QuoteText(std::string_view text);

// 'c' with backslash escapes; code points above 0x10FFFF or in the surrogate
// range are shown as the replacement character.
std::string QuoteCharacter(char32_t code_point);

// `text` when the text holds no back quote, no control character other than
// a tab and only valid UTF-8; otherwise the same as QuoteText.
std::string QuoteBackquoted(std::string_view text);

// A list of words as [`a` `b`], each word quoted by QuoteBackquoted.
std::string QuoteBackquotedList(const std::vector<std::string>& words);

}  // namespace zandrel
