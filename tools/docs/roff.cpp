/*
 * Turns UTF-8 text into roff source for manual pages. The other roff builders here escape their
 * text through Roff, so callers pass them plain text; escaping twice would turn each backslash
 * into a printed one. SplitLines prepares the line lists they take.
 */
#include "docs/roff.h"

#include <cstdio>

namespace zandrel::docs {
namespace {

// Decodes one UTF-8 sequence at `at`, advancing it; invalid bytes give
// U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at++]);
  // The lead byte sets how many continuation bytes follow, each adding six bits: E2 86 92 gives
  // 0x2, 0x86, then U+2192.
  int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  char32_t code = extra == 3 ? byte & 0x07 : extra == 2 ? byte & 0x0F : extra == 1 ? byte & 0x1F : byte;
  if (byte >= 0x80 && extra == 0) return 0xFFFD;
  for (; extra > 0; --extra) {
    // The byte that breaks a sequence is not consumed, so E2 followed by "A" gives U+FFFD and then
    // "A".
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return code;
}

}  // namespace

std::string Roff(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      char name[16];
      // NextCodePoint moves `at` past the whole sequence, hence the `continue` before the
      // increment below.
      std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(NextCodePoint(text, at)));
      out += name;
      continue;
    }
    ++at;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A leading dot or apostrophe would make roff read the line as a request; the zero-width \&
  // prevents that.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }

std::string RoffLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += Roff(line) + "\n";
  return out;
}

std::string RoffPreformatted(const std::vector<std::string>& lines) {
  return ".RS 4\n.nf\n" + RoffLines(lines) + ".fi\n.RE\n";
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With `<=`, text ending in a newline yields a last empty line, which the trimming below drops;
  // empty text gives no lines.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  return lines;
}

std::string RoffEntries(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& entry : entries) out += ".TP\n" + Bold(entry.term) + "\n" + Roff(entry.text) + "\n";
  return out;
}

}  // namespace zandrel::docs
