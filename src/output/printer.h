// Prints a response body: "raw" writes it unchanged, "json" as indented JSON,
// every other mode as a table (arrays of objects) or key/value listing
// (objects). A body that is not JSON is written unchanged. Never fails.
#pragma once

#include <string_view>

#include "platform/streams.h"

namespace zandrel::output {

void Print(std::string_view body, std::string_view mode, IOStreams& io);

}  // namespace zandrel::output
