/*
 * Cleans and joins paths as text alone, without asking the file system, so a link counts as a
 * plain name and "a/link/.." becomes "a". The separator is a parameter: a backslash also turns on
 * volume prefixes and lets '/' separate elements. Joining glues two parts together and hands them
 * to the cleaning step, which sets the volume aside, reduces the rest and puts both together
 * again. The config folder functions prefer a non-empty override and otherwise join a fixed
 * subfolder to the home folder.
 */
#include "platform/path.h"

namespace zandrel::fs {
namespace {

bool IsSeparator(char c, char separator) {
  return c == separator || (separator == '\\' && c == '/');
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the Windows volume prefix: "C:" or "\\host\share"; 0 when none.
size_t VolumeLength(std::string_view path, char separator) {
  if (separator != '\\') return 0;
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) return 2;
  if (path.size() < 3 || !IsSeparator(path[0], separator) || !IsSeparator(path[1], separator) ||
      IsSeparator(path[2], separator)) {
    return 0;
  }
  size_t end = 2;
  while (end < path.size() && !IsSeparator(path[end], separator)) ++end;  // host
  if (end == path.size()) return end;
  size_t share = end + 1;
  end = share;
  while (end < path.size() && !IsSeparator(path[end], separator)) ++end;
  return end == share ? share - 1 : end;  // "\\host\" alone keeps only the host
}

// Copies element by element into `out`, dropping empty ones and "."; ".." cuts the last element
// off again. An empty result becomes ".".
std::string CleanElements(std::string_view path, char separator) {
  const size_t n = path.size();
  const bool rooted = n > 0 && IsSeparator(path[0], separator);
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[0:dotdot] cannot be backtracked over
  if (rooted) {
    out.push_back(separator);
    r = dotdot = 1;
  }
  while (r < n) {
    if (IsSeparator(path[r], separator)) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSeparator(path[r + 1], separator))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' &&
               (r + 2 == n || IsSeparator(path[r + 2], separator))) {
      r += 2;
      // Cuts back to the previous separator: "a/b" becomes "a", while "/a" stops at `dotdot` and
      // keeps its root.
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != separator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(separator);
        out += "..";
        dotdot = out.size();
      }
    } else {
      // The root already ends in a separator, so its first element gets none.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
      for (; r < n && !IsSeparator(path[r], separator); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

void ConvertSlashes(std::string& path, char separator) {
  if (separator != '\\') return;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
}

}  // namespace

std::string CleanWithSeparator(std::string_view path, char separator) {
  const size_t volume_length = VolumeLength(path, separator);
  std::string volume(path.substr(0, volume_length));
  std::string_view rest = path.substr(volume_length);
  std::string result;
  if (rest.empty() && volume_length > 0) {
    // A bare "\\host\share" stays as it is; a bare drive means its current folder.
    result = IsSeparator(volume[0], separator) ? volume : volume + ".";
  } else {
    result = volume + CleanElements(rest, separator);
  }
  // The elements already use `separator`; only the volume, copied as it came, can still hold a
  // '/'.
  ConvertSlashes(result, separator);
  return result;
}

std::string JoinWithSeparator(std::string_view a, std::string_view b, char separator) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanWithSeparator(b, separator);
  if (b.empty()) return CleanWithSeparator(a, separator);
  std::string joined(a);
  if (separator == '\\' && IsSeparator(joined.back(), separator)) {
    // Strip the second element's leading separators so that "\" and "\x"
    // never merge into a "\\x" network path.
    while (!b.empty() && IsSeparator(b.front(), separator)) b.remove_prefix(1);
  } else if (!(separator == '\\' && joined.back() == ':')) {
    joined.push_back(separator);
  }
  joined.append(b);
  return CleanWithSeparator(joined, separator);
}

std::string Join(std::string_view a, std::string_view b) {
  return JoinWithSeparator(a, b, kSeparator);
}

std::string WindowsUserConfigDir(std::string_view appdata, std::string_view home) {
  if (!appdata.empty()) return CleanWithSeparator(appdata, '\\');
  return JoinWithSeparator(home, "AppData\\Roaming", '\\');
}

// With both arguments empty the result is the relative path ".config".
std::string XdgUserConfigDir(std::string_view xdg_config_home, std::string_view home) {
  if (!xdg_config_home.empty()) return CleanWithSeparator(xdg_config_home, '/');
  return JoinWithSeparator(home, ".config", '/');
}

}  // namespace zandrel::fs
