// UTF-8 helpers shared by the JSON reader, the encoder and the printer. They
// follow one rule everywhere: a byte that does not start a complete, shortest,
// non-surrogate sequence of at most U+10FFFF is one invalid unit on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zandrel::json::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t code_point;  // kReplacement for an invalid byte
  size_t length;        // bytes consumed, 1 for an invalid byte
  bool valid;
};

// Decodes the code point at the start of `text`, which must not be empty.
Rune Decode(std::string_view text);

bool IsValid(std::string_view text);

// Appends `text` with each invalid byte replaced by U+FFFD.
void AppendRepaired(std::string_view text, std::string* out);

// Code points in `text`, an invalid byte counting as one.
size_t CountCodePoints(std::string_view text);

}  // namespace zandrel::json::utf8
