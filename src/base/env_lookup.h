// The one way code reads an environment variable: a function handed in by
// whoever owns the real environment, so tests pass a map instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// One function that reads an environment variable: nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace zandrel
