/*
 * Makes two independent passes over JSON text, neither of which changes its length. One goes from
 * backslash to backslash, collects the offsets of unpaired surrogate escapes and copies the text
 * only if it found some. The other walks the bytes, steps over strings and hands each run of
 * number characters to a helper, which checks the grammar, converts the number and overwrites it
 * in place.
 */
#include "json/text_patches.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "json/number_text.h"

namespace zandrel::json {
namespace {

// The code unit of a \uXXXX escape starting at `pos`, or -1.
long UnicodeEscapeAt(std::string_view text, size_t pos) {
  // The length test comes first, so a caller may ask about the position just after an escape even
  // when the text ends there.
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  const char* digits = text.data() + pos + 2;
  unsigned unit = 0;  // unsigned, so that no sign is taken
  auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
  if (error != std::errc() || end != digits + 4) return -1;
  return static_cast<long>(unit);
}

bool IsHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading 0 takes no further digits: 01 stops at index 1 and fails the final length test.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Replaces the number in [start, end) by its shortest form when that form is
// no longer; returns whether it did.
bool ShortenNumber(std::string* text, size_t start, size_t end) {
  const std::string_view token(text->data() + start, end - start);
  if (!IsJsonNumber(token)) return false;
  const bool has_exponent = token.find_first_of("eE") != std::string_view::npos;
  if (!has_exponent && token.size() < 300) return false;
  double value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // A value out of range for a double, such as 1e400, leaves the text untouched, while 0e400
  // converts to 0 and goes on.
  if (ec != std::errc() || !std::isfinite(value)) return false;
  std::string shortest;
  AppendJsonNumber(value, &shortest);
  if (shortest.size() > token.size()) return false;
  std::memcpy(text->data() + start, shortest.data(), shortest.size());
  // The spaces are legal whitespace after a number and keep later offsets valid: 0e400 shortened
  // to 0 gets four of them.
  std::memset(text->data() + start + shortest.size(), ' ', token.size() - shortest.size());
  return true;
}

}  // namespace

bool PatchLoneSurrogateEscapes(std::string_view text, std::string* patched) {
  std::vector<size_t> lone;
  size_t pos = 0;
  while (true) {
    const void* found = std::memchr(text.data() + pos, '\\', text.size() - pos);
    if (found == nullptr) break;
    pos = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    const long unit = UnicodeEscapeAt(text, pos);
    if (IsHighSurrogate(unit) && IsLowSurrogate(UnicodeEscapeAt(text, pos + 6))) {
      pos += 12;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // Only these six bytes are passed, so a high surrogate that follows another one can still
      // begin a pair of its own.
      lone.push_back(pos);
      pos += 6;
    } else {
      pos += 2;  // any other escape, the escaped backslash included
    }
    if (pos >= text.size()) break;
  }
  if (lone.empty()) return false;
  patched->assign(text);
  for (size_t at : lone) std::memcpy(patched->data() + at, "\\ufffd", 6);
  return true;
}

bool PatchRepresentableBigExponents(std::string* text) {
  bool changed = false;
  size_t i = 0;
  const size_t n = text->size();
  while (i < n) {
    const char c = (*text)[i];
    if (c == '"') {
      for (++i; i < n && (*text)[i] != '"'; ++i) {
        // Skips the escaped byte too, so that \" does not end the string. This may carry i past n,
        // which the comparisons with < tolerate.
        if ((*text)[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // The byte at i is itself a number character, so end moves at least one past it and the
      // outer loop advances.
      size_t end = i;
      while (end < n && IsNumberChar((*text)[end])) ++end;
      changed |= ShortenNumber(text, i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return changed;
}

}  // namespace zandrel::json
