// The command reference, written from the real command tree: one manual
// page per listed command (zandrel(1) for the root, zandrel-tasks-list(1)
// and so on) and the same content as Markdown for docs/reference/. Every
// text comes from the commands' own declarations (use line, Long text,
// flags), so the documentation cannot say other than the help screens. A
// resource command's page adds the request it sends (method, path, query
// parameters and body members with the options that fill them), read from
// the row of the resource table from which its handler builds the request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace zandrel::docs {

struct DocFile {
  std::string name;  // file name without folder: "zandrel-tasks-list.1"
  std::string content;
};

// "zandrel-tasks-list" for `zandrel tasks list`.
std::string PageName(const cli::Command& command);

// Manual pages in section 1; `version` appears in each page's footer.
std::vector<DocFile> ManualPages(const cli::Command& root, std::string_view version);

// One Markdown file per documented command plus its index, zandrel.md.
std::vector<DocFile> MarkdownReference(const cli::Command& root);

}  // namespace zandrel::docs
