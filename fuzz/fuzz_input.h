// Reading a fuzz input as several pieces: the bytes split at each zero byte,
// so that one input can carry a list of arguments or the fields of a record,
// and a check that stops the run with a message when an expectation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces between zero bytes, at most `limit` of them; the last piece
// keeps any further zero bytes.
inline std::vector<std::string> SplitAtZeros(std::string_view text, size_t limit) {
  std::vector<std::string> pieces;
  while (pieces.size() + 1 < limit) {
    const size_t zero = text.find('\0');
    if (zero == std::string_view::npos) break;
    pieces.emplace_back(text.substr(0, zero));
    text.remove_prefix(zero + 1);
  }
  pieces.emplace_back(text);
  return pieces;
}

// A failed expectation is a finding like a crash: libFuzzer keeps the input.
inline void Expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "expectation failed: %s\n", what);
  std::abort();
}

}  // namespace zandrel::fuzz
