/*
 * Trims, lowercases, replaces and parses text byte by byte without consulting the locale, and puts
 * byte counts into words. The two trimming functions return views into the caller's buffer, so
 * their results must not outlive it.
 */
#include "base/text.h"

#include <charconv>
#include <string>
#include <system_error>

namespace zandrel {

std::string_view Trim(std::string_view text, std::string_view bytes) {
  const size_t first = text.find_first_not_of(bytes);
  return first == std::string_view::npos ? std::string_view() : TrimEnd(text.substr(first), bytes);
}

std::string_view TrimEnd(std::string_view text, std::string_view bytes) {
  const size_t last = text.find_last_not_of(bytes);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  size_t start = 0;
  // Needs a non-empty `from`, because each hit has to move `start` forward for the loop to end.
  for (size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
    result.append(text, start, hit - start).append(to);
  }
  // A hit moves `start` past at least one byte, so 0 means no match and `text` stays untouched.
  if (start == 0) return;
  result.append(text, start, std::string::npos);
  text = std::move(result);
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
  // from_chars takes a "-" but no "+"; a "+" must not hide a second sign.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first byte it cannot use: "1.5" yields 1 with `stop` at the ".", and
  // is refused here.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string SizeInWords(uint64_t bytes) {
  struct Unit {
    uint64_t size;
    const char* name;
  };
  for (const Unit& unit : {Unit{uint64_t{1} << 30, "GiB"}, Unit{uint64_t{1} << 20, "MiB"},
                           Unit{uint64_t{1} << 10, "KiB"}}) {
    // The size test keeps 0, a multiple of everything, from becoming "0 GiB".
    if (bytes >= unit.size && bytes % unit.size == 0) {
      return std::to_string(bytes / unit.size) + " " + unit.name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace zandrel
