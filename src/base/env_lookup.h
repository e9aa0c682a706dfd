// How code that needs an environment variable reads it without touching the
// process: the caller passes a function, so tests hand in a fixed table and
// only the program's entry point binds it to the real environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// One function that reads an environment variable: nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace zandrel
