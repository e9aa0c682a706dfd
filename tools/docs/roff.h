// Text for manual pages (roff with the man macros): escaping, bold names,
// literal blocks and tagged entries. Shared by the program's pages and the
// sandbox's page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::docs {

// Backslashes and minus signs escaped, characters beyond ASCII as
// \[uXXXX], a leading dot or quote made harmless.
std::string Roff(std::string_view text);

// \fBtext\fR, escaped.
std::string Bold(std::string_view text);

// Each line escaped and ended with a line feed.
std::string RoffLines(const std::vector<std::string>& lines);

// An indented block printed as written.
std::string RoffPreformatted(const std::vector<std::string>& lines);

// The lines of `text`, without the empty lines that end it.
std::vector<std::string> SplitLines(std::string_view text);

// A term and its paragraph, such as an environment variable or an exit
// status.
struct Entry {
  std::string term;
  std::string text;
};

// One tagged paragraph (.TP) per entry, the term in bold.
std::string RoffEntries(const std::vector<Entry>& entries);

}  // namespace zandrel::docs
