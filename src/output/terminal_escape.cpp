#include "output/terminal_escape.h"

namespace zandrel::output {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u00";
  out.push_back(kHexDigits[(code >> 4) & 0x0F]);
  out.push_back(kHexDigits[code & 0x0F]);
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t Utf8SequenceLength(std::string_view text) {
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
    size_t step = length == 0 ? 1 : length;
    unsigned char c = static_cast<unsigned char>(rest[0]);
    unsigned char second = length == 2 ? static_cast<unsigned char>(rest[1]) : 0;
    const bool kept = keep_tab_and_line_feed && (c == '\t' || c == '\n');
    if (length == 1 && ((c < 0x20 && !kept) || c == 0x7F)) {
      AppendUnicodeEscape(out, c);
    } else if (length == 2 && c == 0xC2 && second <= 0x9F) {
      AppendUnicodeEscape(out, second);  // C1: U+0080 to U+009F
    } else if (length == 0 && c >= 0x80 && c <= 0x9F) {
      // A stray byte that a terminal in an 8-bit character set reads as C1.
      out += "\\x";
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0F]);
    } else {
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

std::string EscapeEveryControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, false, out);
  return out;
}

}  // namespace zandrel::output
