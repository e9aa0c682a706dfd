#include "output/terminal_escape.h"

namespace zandrel::output {
namespace {

void AppendEscape(unsigned code, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[(code >> 4) & 15], kHex[code & 15]};
  out->append(escape, sizeof escape);
}

bool IsC0OrDel(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
}

}  // namespace

void AppendEscapedForTerminal(std::string_view text, std::string* out) {
  size_t plain_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (!c1 && !IsC0OrDel(byte)) continue;
    out->append(text.data() + plain_start, i - plain_start);
    if (c1) {
      AppendEscape(static_cast<unsigned char>(text[++i]), out);
    } else {
      AppendEscape(byte, out);
    }
    plain_start = i + 1;
  }
  out->append(text.data() + plain_start, text.size() - plain_start);
}

std::string EscapeControlsForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedForTerminal(text, &out);
  return out;
}

}  // namespace zandrel::output
