// The update notice (before a command runs, tell the user on standard error
// when the download server offers another version, asking it at most once
// every four hours through update-check.json) and the self-update that
// replaces the running executable with the newest build.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "platform/streams.h"
#include "transport/transport.h"
#include "version/version.h"

namespace zandrel::updater {

// Set to "true", it skips the notice: completion requests and the trial run
// of a new build set it.
inline constexpr std::string_view kNoUpdateCheckVariable = "NO_UPDATE_CHECK";

// Runs the whole notice check; never fails and lets no exception escape.
void CheckForUpdateNotice(const std::string& root_name, Env& env,
                          const TransportFactory& new_transport, const BuildInfo& build,
                          OutputStream& err);
// `zandrel update`, with its progress lines on `err`.
Status Update(Env& env, const TransportFactory& new_transport, const BuildInfo& build,
              OutputStream& err);

// "cli-linux-x64", "cli-windows-x64.exe", ... for the platform this build runs on.
std::string AssetName();
// True when `bytes` start like an executable of this platform (ELF, PE, Mach-O).
bool LooksLikeExecutable(std::string_view bytes);

}  // namespace zandrel::updater
