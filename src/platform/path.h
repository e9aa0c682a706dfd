// Lexical path handling shared by both platforms: joining two paths and
// cleaning one, with the separator given explicitly so that the Windows
// rules (backslashes, drive letters, \\host\share prefixes) can be exercised
// on any machine, and the rules by which each system names the user's
// configuration folder. Join applies them with the build's own separator.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::fs {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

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

// JoinWithSeparator with the platform separator; on Windows forward slashes
// become backslashes.
std::string Join(std::string_view a, std::string_view b);

// The user's roaming application-data folder on Windows: %APPDATA%, or
// <home>\AppData\Roaming when that is empty.
std::string WindowsUserConfigDir(std::string_view appdata, std::string_view home);
// The user's configuration folder by the XDG rule: $XDG_CONFIG_HOME, or
// <home>/.config when that is empty.
std::string XdgUserConfigDir(std::string_view xdg_config_home, std::string_view home);

}  // namespace zandrel::fs
