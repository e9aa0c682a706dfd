/*
 * Turns one running counter into UUID-shaped ids and base-62 secrets. Both draw from the same
 * counter, so the order of calls decides the results, and an added or dropped draw shifts
 * everything after it.
 */
#include "domain/ids.h"

#include <cstdio>

namespace zandrel::sandbox {

// splitmix64: spreads consecutive counter values over all 64 bits.
std::uint64_t IdSource::Next() {
  std::uint64_t z = (counter_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string IdSource::NewId() {
  const std::uint64_t high = Next();
  const std::uint64_t low = Next();
  char text[40];
  // The literal 4 is the version digit; 0x8000 over 14 kept bits makes the fourth group start with
  // 8, 9, a or b.
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                static_cast<unsigned>(high & 0xfff),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

std::string IdSource::NewSecret(std::string_view prefix, std::size_t length) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string secret(prefix);
  std::uint64_t bits = 0;
  int left = 0;
  while (secret.size() < prefix.size() + length) {
    if (left == 0) {
      bits = Next();
      // 62^10 is about 8.4e17, below 2^64, so a 40-character secret takes four draws.
      left = 10;  // ten base-62 digits fit comfortably in 64 bits
    }
    secret += kAlphabet[bits % kAlphabet.size()];
    bits /= kAlphabet.size();
    --left;
  }
  return secret;
}

}  // namespace zandrel::sandbox
