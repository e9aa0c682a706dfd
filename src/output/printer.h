// Prints a response body: raw mode writes it unchanged, json mode as
// indented JSON, table mode as a table (arrays of objects) or key/value
// listing (objects). A body that is not JSON is written unchanged. Never fails.
// The body is checked first (the look at it may have begun while it
// arrived) and then printed from its own text, so that
// printing holds no tree of it: json mode sorts the members of one object
// at a time, table mode reads the rows once for the widths (while a second
// thread checks a large body) and once more for the lines.
// Output goes to io.out in large chunks; the only line for io.err is
// "No results." for an empty array in table form. When io.out is a terminal,
// the text of table cells, column names and listed keys and values, and a
// body that is not JSON in json and table mode, show control characters,
// bidirectional controls and line separators as \uXXXX escapes (see
// terminal_escape.h); widths and cuts are still reckoned on the unescaped
// text. Indented JSON on a terminal writes those characters as the JSON
// escapes of the same value. Redirected output is byte-exact, and raw mode
// everywhere. Once io.out
// reports a failed write (its reader is gone) printing stops.
#pragma once

#include <string_view>

#include "json/quick_check.h"
#include "platform/streams.h"

namespace zandrel::output {

// How a body is printed.
enum class Mode { kTable, kJson, kRaw };

// Where a top-level array's elements may be cut for printing in parallel.
inline constexpr size_t kCutSpacing = 128 * 1024;

// A first look at a body for Print, taken while it arrives: each piece goes
// to its Continue, so that Print is left only the last bytes to check.
inline json::QuickCheck NewLook() { return json::QuickCheck(kCutSpacing); }

// `look`, when given, has seen the beginning of `body` and is finished here.
void Print(std::string_view body, Mode mode, IOStreams& io, json::QuickCheck* look = nullptr);

}  // namespace zandrel::output
