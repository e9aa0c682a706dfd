// Text from the service shown on a terminal must not be able to drive the
// terminal: control characters (C0 except tab and line feed, DEL, and the C1
// range U+0080..U+009F) are shown as visible escapes such as \u001b.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::output {

// `text` with each such control character written as \u00XX (lower-case
// hex), and a stray byte 0x80..0x9F outside valid UTF-8 as \x9b; all
// other bytes unchanged.
std::string EscapeControlsForTerminal(std::string_view text);

// The same, appended to *out.
void AppendEscapedForTerminal(std::string_view text, std::string* out);

// The same with tab and line feed escaped too, for a short text inside a
// line of our own (a version number from a server) that must stay one line.
std::string EscapeEveryControl(std::string_view text);

}  // namespace zandrel::output
