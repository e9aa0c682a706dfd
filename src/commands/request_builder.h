// Turns a resource command's row and the flags of one invocation into the
// parts of its request: path parameters, query parameters and the encoded
// JSON body, applying each body key's inclusion rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "client/client.h"
#include "commands/resource_spec.h"

namespace zandrel::commands {

// Read access to the parsed flags of the invoked command. A lookup of an
// undeclared flag yields the kind's zero value.
class FlagReader {
 public:
  virtual ~FlagReader() = default;
  virtual std::string GetString(const std::string& name) const = 0;
  virtual int64_t GetInt(const std::string& name) const = 0;
  virtual bool GetBool(const std::string& name) const = 0;
  virtual bool Changed(const std::string& name) const = 0;
};

struct RequestParts {
  std::optional<client::Params> path_params;
  std::optional<client::Params> query_params;
  std::optional<std::string> body;  // encoded JSON object
};

// "product-id" -> "product_id".
std::string KeyForFlag(const std::string& flagName);

// Fails only for a malformed --options list.
Result<RequestParts> BuildRequest(const ResourceSpec& row, const FlagReader& flags,
                                  const std::vector<std::string>& args);

// Decodes the text of --options: a JSON array of strings (null elements give
// empty texts) or the literal null (absent list).
Result<std::optional<std::vector<std::string>>> ParseOptionsList(const std::string& text);

}  // namespace zandrel::commands
