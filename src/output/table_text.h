// The pieces of table output: column order, cell text, cutting and filling.
// Widths are counted in bytes, fill in code points, so that cells holding
// non-ASCII text still line up with each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_cursor.h"

namespace zandrel::output {

inline constexpr size_t kMaxColumnWidth = 40;

// -2 for "id", -1 for "name" and "title", 1 for "body", "content" and
// "description", 0 otherwise; compared after lower-casing the key.
int KeyWeight(std::string_view key);

// Orders by weight, then by the bytes of the keys.
void SortKeys(std::vector<std::string_view>* keys);

// `text` cut to `maximum` bytes: whole when it fits, else its first
// maximum - 3 bytes and "..." (or just the first `maximum` bytes when
// maximum <= 3). The result is `text` itself or lives in *scratch.
std::string_view Truncate(std::string_view text, size_t maximum, std::string* scratch);

// The cell text of a member value as it stands in a checked text (null for
// an absent member). The result is a part of the text or lives in *scratch.
std::string_view FormatCell(const json::RawValue& value, std::string* scratch);

// Spaces that fill `text` to `width`: width minus its code points, at least 0.
size_t FillFor(std::string_view text, size_t width);

}  // namespace zandrel::output
