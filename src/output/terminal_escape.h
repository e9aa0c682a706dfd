// Text from the service shown on a terminal must not be able to drive the
// terminal or reorder what is shown: control characters (C0 except tab and
// line feed, DEL, and the C1 range U+0080..U+009F), the bidirectional
// controls (U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) and the line and
// paragraph separators (U+2028, U+2029) are shown as visible escapes such as
// \u001b and \u202e.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::output {

// Whether the code point is one of the bidirectional controls or separators
// above.
bool IsReorderingOrBreak(char32_t code_point);

// `text` with each such character written as \uXXXX (lower-case hex), and a
// stray byte 0x80..0x9F outside valid UTF-8 as \x9b; all other bytes
// unchanged.
std::string EscapeControlsForTerminal(std::string_view text);

// The same, appended to *out.
void AppendEscapedForTerminal(std::string_view text, std::string* out);

// The same with tab and line feed escaped too, for a short text inside a
// line of our own (a version number from a server) that must stay one line.
std::string EscapeEveryControl(std::string_view text);

// JSON text from our encoder (valid UTF-8, where these characters stand only
// inside strings) with U+0080..U+009F and the bidirectional controls and
// separators above written as \uXXXX: the same JSON value, made safe to show.
void EscapeJsonForTerminal(std::string* json_text);

}  // namespace zandrel::output
