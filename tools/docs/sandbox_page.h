// The manual page zandrel-sandbox(1), written from the sandbox's own option
// and endpoint tables, the ones its parser and its router read.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::docs {

// The page in roff; `version` appears in its footer.
std::string SandboxManualPage(std::string_view version);

}  // namespace zandrel::docs
