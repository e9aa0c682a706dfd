// Build-time settings: the version string, the download server's base URL (a
// value starting with "__" marks a development build) and the platform's
// default base URL. Set with -DZANDREL_VERSION=... and friends at configure time.
#pragma once

#include <string>

namespace zandrel::version {

const std::string& Version();
const std::string& DownloadBaseURL();
const std::string& DefaultBaseURL();
// True for the unfilled "__..." placeholder of a development build.
bool IsDevelopmentBuild();

}  // namespace zandrel::version
