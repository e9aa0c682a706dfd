/*
 * Turns text into its quoted form by walking it one UTF-8 sequence at a time. Each step decodes a
 * code point or a single bad byte, then either copies it or writes an escape. Character quoting
 * shares the escaping step but starts from a code point, so it needs no decoding. Back-quoting
 * first scans the whole text and falls back to the double-quoted form if anything in it rules out
 * plain copying.
 */
#include "base/quote.h"

#include <cstdint>

namespace zandrel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kHex[] = "0123456789abcdef";

struct Decoded {
  char32_t code_point;
  size_t width;
  bool valid;
};

// Decodes one UTF-8 sequence; an invalid byte counts as one invalid unit so
// that it can be escaped byte by byte.
Decoded DecodeCodePoint(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  const size_t left = s.size() - i;
  // Checks the length before it reads, so a sequence cut off by the end of the text is invalid and
  // nothing past the end is touched.
  const auto continuation = [&](size_t k) { return k < left && (byte(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which take one
  // byte. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(1)) {
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(1) & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && continuation(1) && continuation(2)) {
    const char32_t r = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    // Refuses longer-than-needed forms and surrogates: ED A0 80 gives 0xD800, falls through to the
    // last return, and its three bytes are then escaped one by one.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3, true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
    const char32_t r = ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                       (byte(3) & 0x3F);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4, true};
  }
  return {kReplacement, 1, false};
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  // Starts at the highest digit and keeps leading zeros: 0xA0 with 4 digits uses shifts 12, 8, 4,
  // 0 and gives 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Printable means visible: letters, marks, numbers, punctuation, symbols and
// the ASCII space. Spaces other than U+0020, format characters, separators,
// private-use code points and non-characters count as invisible. Unassigned
// code points are not tracked one by one and pass as printable.
bool IsPrintable(char32_t r) {
  if (r < 0x20) return false;
  if (r < 0x7F) return true;
  if (r <= 0xA0) return false;  // DEL, the C1 controls and the no-break space
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},
      {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kInvisible) {
    if (r >= range.first && r <= range.last) return false;
  }
  // The mask drops the plane and the lowest bit, so 0x1FFFE and 0x1FFFF both become 0xFFFE.
  return (r & 0xFFFE) != 0xFFFE;  // U+xFFFE and U+xFFFF are non-characters in every plane
}

void AppendEscapedCodePoint(std::string& out, char32_t r, char quote) {
  // Must come before the printable test, which would let both characters through unescaped. Only
  // the quote in use is escaped: a ' inside "..." stays as it is.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintable(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// Differs from IsPrintable because nothing can be escaped between back quotes: a tab may stay as
// it is, but a back quote would end the word early.
bool CanBackquote(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeCodePoint(text, i);
    i += d.width;
    if (!d.valid || d.code_point == 0xFEFF || d.code_point == '`' || d.code_point == 0x7F) return false;
    if (d.code_point < 0x20 && d.code_point != '\t') return false;
  }
  return true;
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeCodePoint(text, i);
    if (d.valid) {
      AppendEscapedCodePoint(out, d.code_point, '"');
    } else {
      out += "\\x";
      // Takes the byte from the text, since the decoded code point of an invalid unit is just the
      // replacement character.
      AppendHex(out, static_cast<uint8_t>(text[i]), 2);
    }
    i += d.width;
  }
  out += '"';
  return out;
}

std::string QuoteCharacter(char32_t code_point) {
  // The replacement character counts as printable, so 0xD800 comes out as U+FFFD between single
  // quotes, not as an escape.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = kReplacement;
  std::string out = "'";
  AppendEscapedCodePoint(out, code_point, '\'');
  out += '\'';
  return out;
}

std::string QuoteBackquoted(std::string_view text) {
  if (!CanBackquote(text)) return QuoteText(text);
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

std::string QuoteBackquotedList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += QuoteBackquoted(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace zandrel
