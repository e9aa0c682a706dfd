// Prints a response body: raw mode writes it unchanged, json mode as
// indented JSON, table mode as a table (arrays of objects) or key/value
// listing (objects). A body that is not JSON is written unchanged. Never fails.
// The body is checked first (the look at it may have begun while it
// arrived) and then printed from its own text, so that
// printing holds no tree of it: json mode sorts the members of one object
// at a time, table mode reads the rows once for the widths and once more for
// the lines. A large top-level array is cut into runs of elements
// (json/cuts.h, noted by the first look at the body, or found while a
// second thread checks a body that the look leaves to the reader) that
// print on several threads and go out in order.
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

#include <cstddef>
#include <span>
#include <string_view>

#include "json/cuts.h"
#include "json/quick_check.h"
#include "platform/streams.h"

namespace zandrel::output {

// How a body is printed.
enum class Mode { kTable, kJson, kRaw };

// A first look at a body for Print, taken while it arrives: each piece goes
// to its Continue, so that Print is left only the last bytes to check.
// It notes the cuts of the body (json/cuts.h) on the way.
inline json::QuickCheck NewLook() { return json::QuickCheck(json::kCutSpacing); }

// `look`, when given, has seen the beginning of `body` and is finished here.
void Print(std::string_view body, Mode mode, IOStreams& io, json::QuickCheck* look = nullptr);

// Print with the cuts of `body` given (json::FindCuts of the body as it is;
// used only when it passes the check) and their runs printed on `workers`
// threads, whatever the body's size. Print passes the cuts of a body of a
// megabyte or more, gathered into runs of 64 KiB or more (json mode) or 128
// KiB (table mode), and a worker for each core, two to four; tests pass
// closer cuts for small bodies.
void PrintWithCuts(std::string_view body, Mode mode, std::span<const size_t> cuts, size_t workers, IOStreams& io);

}  // namespace zandrel::output
