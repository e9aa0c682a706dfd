// Decimal text of doubles: the shortest digits that read back as the same
// double, laid out either the way the JSON encoder writes numbers or in the
// general "%g" form used for table cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zandrel::json {

// value = (negative ? -1 : 1) * d1.d2d3... * 10^exponent, with no trailing
// zero digits (zero itself is the single digit 0).
struct ShortestDecimal {
  bool negative = false;
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

// `value` must be finite.
ShortestDecimal ToShortestDecimal(double value);

// Plain notation for 0 and 1e-6 <= |x| < 1e21, else "1e-7", "1.5e+21".
// Non-finite values, which JSON cannot hold, are written as null.
void AppendJsonNumber(double value, std::string* out);

// "%g" with shortest digits: plain when the decimal exponent is from -4 to 5,
// else exponent notation with at least two exponent digits ("1e-05").
void AppendGeneralNumber(double value, std::string* out);

void AppendInteger(int64_t value, std::string* out);

// Whether a JSON number token is a whole number below 10^15 without point
// or exponent, which both forms above write with the token's own digits
// (but "-0" gives "0" in the general form).
bool IsPlainInteger(std::string_view token);

// Whether ReadJsonNumber accepts the JSON number `token` for certain,
// without reading it: a number without exponent of at most 300 characters
// is below 1e300.
bool IsSurelyInRange(std::string_view token);

// The double that the JSON number `token` stands for: the nearest one, and
// zero with the token's sign for a value too small for a double. False for a
// value too large for a double (or a token that is no number).
bool ReadJsonNumber(std::string_view token, double* value);

}  // namespace zandrel::json
