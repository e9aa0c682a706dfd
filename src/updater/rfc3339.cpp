/*
 * Turns nanoseconds since 1970 plus a zone offset in seconds into RFC 3339 text and back. Both
 * directions meet in a day count: CivilFromDays gives the formatter its date, DaysFromCivil gives
 * the parser its days. The arithmetic runs in whole seconds with the fraction kept apart, since
 * shifting by a zone near either end of the clock would overflow 64-bit nanoseconds. No state is
 * kept between calls.
 */
#include "updater/rfc3339.h"

#include <cstdint>
#include <climits>
#include <cstdio>

namespace zandrel::updater {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so February 29 comes last and shifts no later day. 1970-01-01
  // becomes year 1969, era 4, year 369 of the era, day 306 of the year: 4 * 146097 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term counts only on the era's final
  // day, 146096: without it 146000 / 365 gives year 400, one past the era's last.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Rounds down where C++ division rounds toward zero: second -1 belongs to day -1, not day 0, which
// makes it second 86399 of that day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at `pos`.
bool ReadDigits(std::string_view text, size_t pos, size_t count, int* value) {
  if (pos + count > text.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

Status Invalid(std::string_view text) {
  return Status::Error("parsing time \"" + std::string(text) + "\": not an RFC 3339 date-time");
}

}  // namespace

Result<std::string> FormatRFC3339(const LocalTime& time) {
  // Seconds and the offset are added apart from the nanoseconds: the clamped
  // extremes of the clock, shifted by an offset, leave the 64-bit range.
  int64_t utc_seconds = time.unix_nanos / kNanosPerSecond;
  // The remainder has the sign of the dividend, so -1 ns splits into 0 s and -1 ns; borrowing a
  // second makes that -1 s and 999999999 ns, a fraction that can be printed.
  int64_t nanos = time.unix_nanos % kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --utc_seconds;
  }
  const int64_t seconds = utc_seconds + time.utc_offset_seconds;
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const int64_t second_of_day = seconds - days * kSecondsPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  if (year < 0 || year > 9999) return Status::Error("year outside of range [0,9999]");

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(year),
                        month, day, static_cast<int>(second_of_day / 3600),
                        static_cast<int>(second_of_day / 60 % 60),
                        static_cast<int>(second_of_day % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    // Nonzero nanoseconds leave a digit other than 0, so the trimming stops before the point:
    // .507123400 becomes .5071234.
    std::string fraction(buf);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (time.utc_offset_seconds == 0) {
    out += 'Z';
  } else {
    const int offset_minutes = time.utc_offset_seconds / 60;
    // The sign is printed apart so that both parts divide as positive numbers: -19800 s is -330
    // minutes, hence -05:30.
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    out += buf;
  }
  return out;
}

Result<LocalTime> ParseRFC3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The size test must come before the first index into `text`; ReadDigits checks its own bounds.
  if (!ReadDigits(text, 0, 4, &year) || text.size() < 19 || text[4] != '-' ||
      !ReadDigits(text, 5, 2, &month) || text[7] != '-' || !ReadDigits(text, 8, 2, &day) ||
      text[10] != 'T' || !ReadDigits(text, 11, 2, &hour) || text[13] != ':' ||
      !ReadDigits(text, 14, 2, &minute) || text[16] != ':' || !ReadDigits(text, 17, 2, &second)) {
    return Invalid(text);
  }
  // The month is tested first because DaysInMonth indexes its table by it. Second 60, a leap
  // second, is refused.
  if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(DaysInMonth(year, month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return Invalid(text);
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    int64_t scale = kNanosPerSecond;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are read but dropped, not rounded. For .5 the scale falls to
      // 100000000, giving 500000000 ns.
      if (digits < 9) {
        scale /= 10;
        nanos += (text[pos] - '0') * scale;
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) return Invalid(text);
  }
  int offset_seconds = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    if (!ReadDigits(text, pos + 1, 2, &oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !ReadDigits(text, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return Invalid(text);
    }
    offset_seconds = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return Invalid(text);
  }
  if (pos != text.size()) return Invalid(text);

  const int64_t local_seconds = DaysFromCivil(year, static_cast<unsigned>(month),
                                              static_cast<unsigned>(day)) *
                                    kSecondsPerDay +
                                hour * 3600 + minute * 60 + second;
  // Nanoseconds since 1970 cover the years 1677 to 2262; times beyond are
  // clamped, which keeps their order (far past stays past, far future future)
  // and lets the clamped extremes format and parse back to themselves.
  const int64_t utc_seconds = local_seconds - offset_seconds;
  // Before 1970 a second's fraction is taken from the next whole second, so
  // that a sum that fits is never out of range on the way.
  int64_t whole_seconds = utc_seconds;
  // 1677-09-21T00:12:43.145224192Z is second -9223372037, which overflows once multiplied; as
  // -9223372036 s and -854775808 ns it gives exactly INT64_MIN.
  int64_t fraction = nanos;
  if (whole_seconds < 0 && fraction > 0) {
    ++whole_seconds;
    fraction -= kNanosPerSecond;
  }
  LocalTime result;
  int64_t whole_nanos;
  if (__builtin_mul_overflow(whole_seconds, kNanosPerSecond, &whole_nanos) ||
      __builtin_add_overflow(whole_nanos, fraction, &result.unix_nanos)) {
    // The side is chosen by the seconds, as the sign of an overflowed product means nothing.
    result.unix_nanos = utc_seconds < 0 ? INT64_MIN : INT64_MAX;
  }
  result.utc_offset_seconds = offset_seconds;
  return result;
}

}  // namespace zandrel::updater
