// The build that tests run as: version 1.0.0, a default API base URL under a
// reserved name, and the download server a test names (by default none: the
// unfilled placeholder of a development build, which checks for no update).
#pragma once

#include <string>
#include <utility>

#include "version/version.h"

namespace zandrel::testing {

inline BuildInfo TestBuild(std::string download_base_url = "__development__") {
  BuildInfo build;
  build.version = "1.0.0";
  build.download_base_url = std::move(download_base_url);
  build.default_base_url = "https://api.zandrel.example";
  return build;
}

}  // namespace zandrel::testing
