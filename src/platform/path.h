// Lexical path handling shared by both platforms: joining two paths and
// cleaning one, with the separator given explicitly so that the Windows
// rules (backslashes, drive letters, \\host\share prefixes) can be exercised
// on any machine. fs::Join applies them with the build's own separator.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::fs {

// Cleans `path` lexically: repeated separators and "." elements go, ".."
// elements remove the element before them (and vanish at the root), and a
// trailing separator goes unless the path is only the root. An empty result
// is ".". With separator '\\' both slashes count as separators, forward
// slashes become backslashes and a volume prefix ("C:", "\\host\share") is
// kept as it is.
std::string CleanWithSeparator(std::string_view path, char separator);

// Joins two paths with `separator` and cleans the result. An empty element
// is skipped; two empty elements give "". With separator '\\', an element
// ending in ':' ("C:") is followed directly by the next one, as Windows
// reads "C:a" as relative to the drive's current folder.
std::string JoinWithSeparator(std::string_view a, std::string_view b, char separator);

}  // namespace zandrel::fs
