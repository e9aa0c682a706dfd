// Small text helpers shared across the program. Everything here works on
// ASCII bytes only, whatever the process locale says: protocol words,
// schemes and host names are ASCII, and other bytes must pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// Space, tab, line feed, vertical tab, form feed and carriage return: the
// bytes that isspace() accepts in the "C" locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// The text without the bytes of `bytes` at its start and end (TrimEnd: at its
// end only).
std::string_view Trim(std::string_view text, std::string_view bytes = kAsciiSpace);
std::string_view TrimEnd(std::string_view text, std::string_view bytes = kAsciiSpace);

// The text with A-Z turned into a-z; every other byte as it is.
std::string AsciiLower(std::string_view text);

// Replaces every occurrence of `from` (non-empty), scanning left to right and
// never looking into text already substituted.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// An optional "+" or "-" followed by decimal digits only, within the signed
// 64-bit range; nullopt otherwise.
std::optional<int64_t> ParseDecimal(std::string_view text);

// A byte count in words for messages: "1 GiB", "512 MiB", "64 KiB" for
// whole multiples, otherwise "<n> bytes".
std::string SizeInWords(uint64_t bytes);

}  // namespace zandrel
