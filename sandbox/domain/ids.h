// Identifiers and secrets for the sandbox's objects. They look random but
// come from a counter, so a fresh sandbox hands out the same sequence every
// time it runs, which keeps tours and tests repeatable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zandrel::sandbox {

class IdSource {
 public:
  // UUID-shaped: 8-4-4-4-12 lower-case hex digits, version 4 layout.
  std::string NewId();
  // `prefix` followed by `length` letters and digits, e.g. "plink_3fQ9…".
  std::string NewSecret(std::string_view prefix, std::size_t length);

  // How far the sequence has gone, so that a restored state continues it.
  std::uint64_t counter() const { return counter_; }
  void set_counter(std::uint64_t counter) { counter_ = counter; }

 private:
  std::uint64_t Next();

  std::uint64_t counter_ = 0;
};

}  // namespace zandrel::sandbox
