/*
 * Decodes UTF-8 one sequence at a time, and builds validation, repair and counting on that single
 * decoder so that they agree on what is invalid. The loops advance by the length it reports, and
 * two of them pass over ASCII eight bytes at a time.
 */
#include "json/utf8.h"

#include <cstring>

namespace zandrel::json::utf8 {
namespace {

// The length of 1 keeps the loops moving and makes them try again at the very next byte.
constexpr Rune kInvalid{kReplacement, 1, false};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True when the eight bytes at `p` are all ASCII.
bool AllAscii8(const char* p) {
  // Copied with memcpy because p may be unaligned.
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

Rune Decode(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};
  if (b0 < 0xC2) return kInvalid;  // continuation byte or overlong lead
  if (b0 < 0xE0) {
    if (n < 2 || !IsContinuation(s[1])) return kInvalid;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (s[1] & 0x3F)), 2, true};
  }
  if (b0 < 0xF0) {
    if (n < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) return kInvalid;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. The range test below then refuses overlong
    // forms and encoded surrogates, such as ED A0 80 for U+D800.
    const char32_t cp = (b0 & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    return {cp, 3, true};
  }
  if (b0 < 0xF5) {
    if (n < 4 || !IsContinuation(s[1]) || !IsContinuation(s[2]) || !IsContinuation(s[3])) {
      return kInvalid;
    }
    const char32_t cp =
        (b0 & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    // F4 90 80 80 would be 0x110000, one past the last code point.
    if (cp < 0x10000 || cp > 0x10FFFF) return kInvalid;
    return {cp, 4, true};
  }
  return kInvalid;
}

bool IsValid(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n && AllAscii8(text.data() + i)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Rune rune = Decode(text.substr(i));
    if (!rune.valid) return false;
    i += rune.length;
  }
  return true;
}

void AppendRepaired(std::string_view text, std::string* out) {
  // Only a first estimate: each invalid byte grows from one byte to three.
  out->reserve(out->size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Rune rune = Decode(text.substr(i));
    if (rune.valid) {
      out->append(text.data() + i, rune.length);
    } else {
      out->append("\xEF\xBF\xBD");
    }
    i += rune.length;
  }
}

size_t CountCodePoints(std::string_view text) {
  size_t count = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n && AllAscii8(text.data() + i)) {
      i += 8;
      count += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else {
      i += Decode(text.substr(i)).length;
    }
    ++count;
  }
  return count;
}

}  // namespace zandrel::json::utf8
