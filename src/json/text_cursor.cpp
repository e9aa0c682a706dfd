#include "json/text_cursor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include "json/utf8.h"

namespace zandrel::json {
namespace {

// Moves from just after a string's opening quote to its closing quote (or
// the end), sixteen bytes at a time. With kFlags it gathers the RawValue
// flags of the bytes it passes: `high` their high bits, `markup` a bit for
// each <, > or &.
template <bool kFlags>
const char* ScanString(const char* p, const char* end, uint8_t* flags) {
  unsigned high = 0;
  unsigned markup = 0;
  uint8_t escaped = 0;
  while (p < end) {
    if (end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto is = [&block](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is('"'), is('\\'))));
      unsigned block_markup = 0;
      if constexpr (kFlags) {
        block_markup = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(is('<'), is('>')), is('&'))));
      }
      const auto block_high = static_cast<unsigned>(_mm_movemask_epi8(block));
      if (stops == 0) {
        high |= block_high;
        markup |= block_markup;
        p += 16;
        continue;
      }
      const int before = std::countr_zero(stops);
      const unsigned mask = (1u << before) - 1;
      high |= block_high & mask;
      markup |= block_markup & mask;
      p += before;
    }
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"') break;
    if (byte == '\\') {
      escaped = RawValue::kEscaped;
      p += end - p >= 2 ? 2 : 1;
      continue;
    }
    high |= byte & 0x80;
    if (byte == '<' || byte == '>' || byte == '&') markup = 1;
    ++p;
  }
  if constexpr (kFlags) {
    *flags = escaped | (high != 0 ? RawValue::kNonAscii : 0) | (markup != 0 ? RawValue::kMarkup : 0);
  }
  return p;
}

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The code unit of the \uXXXX escape at `p`, or -1 when there is none.
long EscapedUnitAt(std::string_view text, size_t p) {
  if (p + 6 > text.size() || text[p] != '\\' || text[p + 1] != 'u') return -1;
  unsigned unit = 0;
  for (size_t i = p + 2; i < p + 6; ++i) unit = unit << 4 | HexValue(text[i]);
  return static_cast<long>(unit);
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends `text` with its escapes resolved; a surrogate escape without its
// partner becomes U+FFFD.
void AppendUnescaped(std::string_view text, std::string* out) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t backslash = std::min(text.find('\\', i), text.size());
    out->append(text.data() + i, backslash - i);
    i = backslash;
    if (i + 1 >= text.size()) break;
    const char escape = text[i + 1];
    if (escape != 'u') {
      static constexpr std::string_view kFrom = "bfnrt";
      static constexpr std::string_view kTo = "\b\f\n\r\t";
      const size_t known = kFrom.find(escape);
      out->push_back(known == std::string_view::npos ? escape : kTo[known]);  // \" \\ \/ stand for themselves
      i += 2;
      continue;
    }
    const long unit = EscapedUnitAt(text, i);
    i += 6;
    char32_t code_point = static_cast<char32_t>(std::max(unit, 0L));
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = EscapedUnitAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 6;
      } else {
        code_point = utf8::kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      code_point = utf8::kReplacement;
    }
    AppendUtf8(code_point, out);
  }
}

}  // namespace

QuoteScan ScanToQuote(const char* p, const char* end) {
  // The flags go through a local of their own: filled in place inside the
  // result, they were stored and then read back as a whole word, a stall
  // on every string.
  uint8_t flags = 0;
  const char* quote = ScanString<true>(p, end, &flags);
  return {quote, flags};
}

const char* SkipPlainStringBytes(const char* p, const char* end) {
  // The control bytes are those whose unsigned maximum with 0x1F is 0x1F.
  const __m128i below_space = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(_mm_max_epu8(block, below_space), below_space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  for (; p < end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\' || byte < 0x20) break;
  }
  return p;
}

const char* SkipContainer(const char* p, const char* end) {
  size_t depth = 0;
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      p = ScanString<false>(p, end, nullptr);
      if (p < end) ++p;  // the closing quote
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      break;
    }
  }
  return p;
}

std::string_view DecodeString(const RawValue& string, std::string* scratch) {
  const bool non_ascii = (string.flags & RawValue::kNonAscii) != 0;
  if ((string.flags & RawValue::kEscaped) == 0) {
    if (!non_ascii || utf8::IsValid(string.text)) return string.text;
    scratch->clear();
    utf8::AppendRepaired(string.text, scratch);
    return *scratch;
  }
  scratch->clear();
  AppendUnescaped(string.text, scratch);
  // Escapes make only valid UTF-8; invalid bytes come from the text itself.
  if (non_ascii && !utf8::IsValid(*scratch)) {
    std::string repaired;
    utf8::AppendRepaired(*scratch, &repaired);
    scratch->swap(repaired);
  }
  return *scratch;
}

}  // namespace zandrel::json
