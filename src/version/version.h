// Build-time settings: the version string, the download server's base URL (a
// value starting with "__" marks a development build), the platform's
// default base URL, and for a release the public keys that must have signed
// an update and the release's own time. Set with -DZANDREL_VERSION=... and
// friends at configure time and compiled from a generated source file
// (cmake/build_settings.cmake); the entry point reads them once with
// ThisBuild() and passes them on.
#pragma once

#include <string>

namespace zandrel {

struct BuildInfo {
  std::string version;            // compared byte for byte, never parsed
  std::string download_base_url;  // no trailing slash
  std::string default_base_url;
  // PEM "PUBLIC KEY" blocks; empty: updates are installed unsigned.
  std::string release_keys;
  // RFC 3339 in UTC; empty: any signed release time is accepted.
  std::string release_time;

  // True for the unfilled "__..." placeholder of a development build.
  bool IsDevelopmentBuild() const {
    return download_base_url.size() >= 2 && download_base_url.starts_with("__");
  }
  // True when `update` installs only what one of the release keys signed.
  bool RequiresSignedUpdates() const { return !release_keys.empty(); }
  // What transports send as User-Agent.
  std::string UserAgent() const { return "zandrel/" + version; }
};

namespace version {

// The settings this executable was compiled with.
BuildInfo ThisBuild();

}  // namespace version
}  // namespace zandrel
