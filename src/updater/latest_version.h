// What the notice and `update` share: the latest-version query, the cache
// file's place and writer, and how a version from the server is shown.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "updater/codec.h"
#include "version/version.h"

namespace zandrel::updater {

// GET <download base>/latest-version within two seconds; the "version" member.
Result<std::string> FetchLatestVersion(Env& env, const BuildInfo& build);
// Writes update-check.json, creating its folder; every failure is ignored.
void SaveCache(Env& env, const UpdateCache& cache);
// The server's version text as shown to the user: every control character
// escaped, so that it can neither drive a terminal nor start a new line.
std::string ShownVersion(std::string_view version);

}  // namespace zandrel::updater
