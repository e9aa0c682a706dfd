// Build-time settings: the version string, the download server's base URL (a
// value starting with "__" marks a development build) and the platform's
// default base URL. Set with -DZANDREL_VERSION=... and friends at configure
// time; the entry point reads them once with ThisBuild() and passes them on.
#pragma once

#include <string>

namespace zandrel {

struct BuildInfo {
  std::string version;            // compared byte for byte, never parsed
  std::string download_base_url;  // no trailing slash
  std::string default_base_url;

  // True for the unfilled "__..." placeholder of a development build.
  bool IsDevelopmentBuild() const {
    return download_base_url.size() >= 2 && download_base_url.starts_with("__");
  }
  // What transports send as User-Agent.
  std::string UserAgent() const { return "zandrel/" + version; }
};

namespace version {

// The settings this executable was compiled with.
BuildInfo ThisBuild();

}  // namespace version
}  // namespace zandrel
