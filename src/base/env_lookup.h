// One function that reads an environment variable, for code that needs a
// few variables and nothing else of the operating system (the proxy rules,
// the command-line framework): nullopt when the variable is unset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace zandrel
