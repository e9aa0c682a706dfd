// What the notice and `update` share: the download server's small files
// (the latest-version query), the cache file's writer, and how a version
// from the server is shown.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "transport/transport.h"
#include "updater/codec.h"
#include "version/version.h"

namespace zandrel::updater {

// GET <download base><path> within two seconds, at most 64 KiB, status 200
// only, never redirected from https to another scheme; the body.
Result<std::string> FetchFromDownloadServer(const TransportFactory& new_transport,
                                            const BuildInfo& build, std::string_view path);
// GET <download base>/latest-version; the "version" member. The answer's
// exact bytes go to `answer` when given, for checking its signature.
Result<std::string> FetchLatestVersion(const TransportFactory& new_transport,
                                       const BuildInfo& build, std::string* answer = nullptr);
// Writes update-check.json, creating its folder; every failure is ignored.
void SaveCache(Env& env, const UpdateCache& cache);
// The server's version text as shown to the user: every control character
// escaped, so that it can neither drive a terminal nor start a new line.
std::string ShownVersion(std::string_view version);

}  // namespace zandrel::updater
