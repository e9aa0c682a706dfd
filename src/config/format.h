// The bytes of config.json: encoding a Config in the file's fixed layout and
// decoding a file under the reading rules (one JSON value; "api_key" and
// "base_url" matched case-insensitively, an exact match winning; strings or
// null only; other members ignored).
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "config/config.h"

namespace zandrel::config {

// Two-space indented, "api_key" then "base_url", each only when non-empty;
// "{}" for an empty record; no newline at the end.
std::string EncodeConfig(const Config& config);

// The decoder's own message on failure, without a prefix.
Result<Config> DecodeConfig(std::string_view text);

}  // namespace zandrel::config
