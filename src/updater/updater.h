// The update notice (before a command runs, tell the user on standard error
// when the download server offers another version, asking it at most once
// every four hours through update-check.json) and the self-update that
// replaces the running executable with the newest build.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "platform/fs.h"
#include "platform/streams.h"
#include "platform/system.h"
#include "transport/transport.h"

namespace zandrel::updater {

struct UpdateCache {
  std::optional<LocalTime> LastCheck;  // absent: never checked
  std::string LatestVersion;
};

// The file operations of the swap that the file system cannot be made to
// refuse on demand; tests substitute failing ones to reach the roll-back.
struct SwapFileOps {
  std::function<Status(const std::string& path, int mode)> chmod = fs::Chmod;
  std::function<Status(const std::string& from, const std::string& to)> rename = fs::Rename;
};

// What the updater needs from the outside world.
struct Environment {
  System& sys;
  std::function<std::unique_ptr<Transport>()> new_transport;
  OutputStream& err;
  std::string version;            // the running build's version
  std::string download_base_url;  // no trailing slash; "__..." in development builds
  // The running executable's path; fs::ExecutablePath() unless a test says otherwise.
  std::function<Result<std::string>()> executable_path;
  SwapFileOps files = {};
};

// Runs the whole notice check; never fails and lets no exception escape.
void CheckForUpdateNotice(const std::string& rootName, Environment& env);
Status Update(Environment& env);

// Parts, exposed for tests and for Update.
bool shouldSkipCheck(const Environment& env);
Result<std::string> fetchLatestVersion(Environment& env);
Result<UpdateCache> loadCache(const Environment& env);
void saveCache(const Environment& env, const UpdateCache& cache);
void printNotice(Environment& env, const std::string& rootName, const std::string& latest);
std::string cacheFilePath(const System& sys);

// "cli-linux-x64", "cli-windows-x64.exe", ... for the platform this build runs on.
std::string AssetName();
// True when `bytes` start like an executable of this platform (ELF, PE, Mach-O).
bool LooksLikeExecutable(std::string_view bytes);

}  // namespace zandrel::updater
