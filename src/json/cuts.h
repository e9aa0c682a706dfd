// Where a large checked text may be cut so that its parts print on several
// threads: for a top-level array, the offsets of elements spaced at least
// kCutSpacing bytes apart. The elements from one cut to the next (a run)
// print on their own, as whole values, and their texts joined are the text
// of the whole array. The check that runs while a body is received finds
// the same cuts; this walk is the reference and serves texts checked
// without it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zandrel::json {

// Fine enough that the printer can gather cuts into runs of the size that
// suits each mode; a run of one cut's spacing would be too small to go to
// the stream without a copy.
inline constexpr size_t kCutSpacing = 32 * 1024;

// For a top-level array: with s_0 the offset of the first byte of its first
// element, the offset s_i of each later element's first byte for which
// s_i - last >= spacing, `last` being the last offset recorded (s_0 at
// first). Empty for any other text, and for an array of one element.
// `checked_text` must have passed Check; on another text (while the check
// runs beside) the result is meaningless, though the walk ends and no read
// leaves the text.
std::vector<size_t> FindCuts(std::string_view checked_text, size_t spacing = kCutSpacing);

}  // namespace zandrel::json
