// The text of a --options flag read as a list of option texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace zandrel::commands {

// Decodes a JSON array of strings (null elements give empty texts) or the
// literal null (absent list).
Result<std::optional<std::vector<std::string>>> ParseOptionsList(const std::string& text);

}  // namespace zandrel::commands
