// A quick first look for Check: one pass over the text that accepts the
// plain JSON answers are made of, and says nothing about anything else.
// Whatever it accepts, the reader accepts too; it leaves to the reader every
// text that needs a closer look (an error and its message, an exponent, a
// number of more than 300 characters, a surrogate or NUL escape, nesting
// near the limit), so that Check still answers exactly as Parse would.
#pragma once

#include <string_view>

namespace zandrel::json {

bool PlainlyValid(std::string_view text);

}  // namespace zandrel::json
