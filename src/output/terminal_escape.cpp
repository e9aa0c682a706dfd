#include "output/terminal_escape.h"

namespace zandrel::output {

// Every code point accepted here has a three-byte form starting with 0xE2. EscapeJsonForTerminal
// looks behind that lead byte only, so a range outside U+2000 to U+2FFF would be missed there.
bool IsReorderingOrBreak(char32_t code_point) {
  return code_point == 0x200E || code_point == 0x200F ||
         (code_point >= 0x2028 && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(code >> shift) & 0x0F]);
}

// The code point of a well-formed three-byte sequence.
unsigned ThreeByteCodePoint(std::string_view sequence) {
  // For E2 80 AE the parts are 0x2000, 0 and 0x2E, which gives U+202E.
  return (static_cast<unsigned>(sequence[0] & 0x0F) << 12) |
         (static_cast<unsigned>(sequence[1] & 0x3F) << 6) | static_cast<unsigned>(sequence[2] & 0x3F);
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t Utf8SequenceLength(std::string_view text) {
  // `text` must not be empty.
  unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length == 0 || length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = static_cast<unsigned char>(text.size() > 1 ? text[1] : 0);
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second > 0x9F) return 0;   // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second > 0x8F) return 0;   // beyond U+10FFFF
  return length;
}

void AppendEscaped(std::string_view text, bool keep_tab_and_line_feed, std::string& out) {
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    size_t length = Utf8SequenceLength(rest);
    // A malformed byte is stepped over alone, so the loop always advances and picks up again at
    // the next valid sequence.
    size_t step = length == 0 ? 1 : length;
    unsigned char c = static_cast<unsigned char>(rest[0]);
    unsigned char second = length == 2 ? static_cast<unsigned char>(rest[1]) : 0;
    const bool kept = keep_tab_and_line_feed && (c == '\t' || c == '\n');
    if (length == 1 && ((c < 0x20 && !kept) || c == 0x7F)) {
      AppendUnicodeEscape(out, c);
    } else if (length == 2 && c == 0xC2 && second <= 0x9F) {
      AppendUnicodeEscape(out, second);  // C1: U+0080 to U+009F
    } else if (length == 3 && IsReorderingOrBreak(ThreeByteCodePoint(rest))) {
      AppendUnicodeEscape(out, ThreeByteCodePoint(rest));
    } else if (length == 0 && c >= 0x80 && c <= 0x9F) {
      // A stray byte that a terminal in an 8-bit character set reads as C1.
      out += "\\x";
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0F]);
    } else {
      // Stray bytes from 0xA0 up are also copied unchanged.
      out.append(rest.substr(0, step));
    }
    i += step;
  }
}

}  // namespace

void AppendEscapedForTerminal(std::string_view text, std::string* out) {
  AppendEscaped(text, true, *out);
}

std::string EscapeControlsForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, true, out);
  return out;
}

// Tab and line feed are escaped too, so the result stays on one line.
std::string EscapeEveryControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, false, out);
  return out;
}

void EscapeJsonForTerminal(std::string* json_text) {
  const std::string_view text = *json_text;
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    unsigned code = 0;
    size_t length = 0;
    if (lead == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(text[i + 1]);
      length = 2;
    } else if (lead == 0xE2 && i + 2 < text.size() &&
               IsReorderingOrBreak(ThreeByteCodePoint(text.substr(i, 3)))) {
      code = ThreeByteCodePoint(text.substr(i, 3));
      length = 3;
    } else {
      continue;
    }
    out.append(text.substr(copied, i - copied));
    AppendUnicodeEscape(out, code);
    // The loop adds the last step itself.
    i += length - 1;
    copied = i + 1;
  }
  // Each replacement leaves `copied` above zero, so zero means there was none and the string stays
  // untouched.
  if (copied == 0) return;
  out.append(text.substr(copied));
  json_text->swap(out);
}

}  // namespace zandrel::output
