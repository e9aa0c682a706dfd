// Turns a resource command's row and the flags of one invocation into the
// parts of its request: path parameters, query parameters and the encoded
// JSON body, applying each body key's inclusion rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "cli/command.h"
#include "client/url.h"
#include "commands/resource_spec.h"

namespace zandrel::commands {

struct RequestParts {
  std::optional<client::Params> path_params;
  std::optional<client::Params> query_params;
  std::optional<std::string> body;  // encoded JSON object
};

// "product-id" -> "product_id".
std::string KeyForFlag(std::string_view flag_name);

// Fails only for a malformed --options list.
Result<RequestParts> BuildRequest(const ResourceSpec& row, const cli::Invocation& invocation,
                                  const std::vector<std::string>& args);

}  // namespace zandrel::commands
