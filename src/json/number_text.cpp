/*
 * Converts between doubles and decimal text, with to_chars and from_chars supplying the digits.
 * The two floating-point writers handle non-finite values first, take the value apart with
 * ToShortestDecimal, and pick AppendPlain or AppendExponent by its size; output is added to the
 * end of the caller's string. AppendJsonNumber has a shorter way through AppendInteger for nonzero
 * whole numbers below 2^53. When reading, from_chars reports too large and too small with the same
 * error, so ReadJsonNumber asks IsTinyMagnitude which it was.
 */
#include "json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zandrel::json {
namespace {

// The exponent places the point. Digit 1 with exponent -6 gives "0.", five zeros and the 1; digit
// 1 with exponent 20 gets twenty zeros after it; digits 12345675 with exponent 6 split after the
// seventh, giving 1234567.5.
void AppendPlain(const ShortestDecimal& d, std::string* out) {
  if (d.negative) out->push_back('-');
  const int count = d.count;
  const int exp = d.exponent;
  if (exp < 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-exp - 1), '0');
    out->append(d.digits, count);
  } else if (exp >= count - 1) {
    out->append(d.digits, count);
    out->append(static_cast<size_t>(exp - (count - 1)), '0');
  } else {
    out->append(d.digits, exp + 1);
    out->push_back('.');
    out->append(d.digits + exp + 1, count - exp - 1);
  }
}

// A single digit gets no point, so 1e21 gives "1e+21". With a minimum of 2, exponent -5 is padded
// to "e-05".
void AppendExponent(const ShortestDecimal& d, int min_exponent_digits, std::string* out) {
  if (d.negative) out->push_back('-');
  out->push_back(d.digits[0]);
  if (d.count > 1) {
    out->push_back('.');
    out->append(d.digits + 1, d.count - 1);
  }
  out->push_back('e');
  out->push_back(d.exponent < 0 ? '-' : '+');
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::abs(d.exponent));
  const int written = static_cast<int>(end - buf);
  if (written < min_exponent_digits) out->append(min_exponent_digits - written, '0');
  out->append(buf, end);
}

// True when a number that from_chars found out of range is too small rather
// than too large: the decimal exponent of its first significant digit is
// negative. (Out-of-range values are beyond 1e300 either way.)
bool IsTinyMagnitude(std::string_view number) {
  size_t i = (!number.empty() && number[0] == '-') ? 1 : 0;
  long long magnitude = 0;
  bool significant = false;
  size_t integer_digits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0' || significant) {
      significant = true;
      ++integer_digits;
    }
  }
  if (significant) {
    // The first digit of 123 stands for hundreds, so its magnitude is 2.
    magnitude = static_cast<long long>(integer_digits) - 1;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    long long zeros = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (!significant) {
        if (number[i] == '0') {
          ++zeros;
        } else {
          significant = true;
          // In 0.001 two zeros come before the first significant digit, which gives -3.
          magnitude = -(zeros + 1);
        }
      }
    }
  }
  if (!significant) return true;  // all zeros
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      // Growth stops past a billion so that a very long exponent cannot overflow, while the loop
      // still reads its remaining digits.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // For 100e307 the sum is 2 + 307 = 309, so it is too large; for 0.001e-400 it is -403, so it is
  // tiny.
  return magnitude + exponent < 0;
}

}  // namespace

ShortestDecimal ToShortestDecimal(double value) {
  // to_chars in scientific form yields the shortest round-trip digits as
  // "-d.ddde+XX"; take them apart.
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  ShortestDecimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  ++p;  // 'e'
  // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(*p == '+' ? p + 1 : p, end, d.exponent);
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

void AppendJsonNumber(double value, std::string* out) {
  if (!std::isfinite(value)) {
    out->append("null");
    return;
  }
  const double magnitude = std::fabs(value);
  // Below 2^53 every integer is a distinct double, so the shortest digits of
  // a whole number are its own digits.
  if (magnitude != 0 && magnitude < 9007199254740992.0 && value == std::trunc(value)) {
    // Zero is kept out of this branch because the cast would turn -0.0 into 0 and lose its sign.
    AppendInteger(static_cast<int64_t>(value), out);
    return;
  }
  const ShortestDecimal d = ToShortestDecimal(value);
  // Zero lies below 1e-6 and needs its own test to be written plainly.
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    AppendPlain(d, out);
  } else {
    AppendExponent(d, 1, out);
  }
}

void AppendGeneralNumber(double value, std::string* out) {
  if (std::isnan(value)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out->append(value < 0 ? "-Inf" : "+Inf");
    return;
  }
  const ShortestDecimal d = ToShortestDecimal(value);
  if (d.exponent < -4 || d.exponent >= 6) {
    AppendExponent(d, 2, out);
  } else {
    AppendPlain(d, out);
  }
}

void AppendInteger(int64_t value, std::string* out) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, end);
}

bool IsPlainInteger(std::string_view token) {
  const size_t sign = !token.empty() && token[0] == '-' ? 1 : 0;
  // Fifteen digits stay below 2^53, so a double holds such a number exactly. An empty token or a
  // lone minus is refused.
  if (token.size() == sign || token.size() - sign > 15) return false;
  return std::all_of(token.begin() + sign, token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsSurelyInRange(std::string_view token) {
  return token.size() <= 300 && std::none_of(token.begin(), token.end(), [](char c) { return c == 'e' || c == 'E'; });
}

bool ReadJsonNumber(std::string_view token, double* value) {
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves *value untouched when out of range, so the zero has to be stored here.
    if (!IsTinyMagnitude(token)) return false;
    *value = token[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  // Stopping early, as at the x in "12x", counts as failure.
  return ec == std::errc() && end == token.data() + token.size();
}

}  // namespace zandrel::json
