// Whether a package manager owns the running copy of the program. Such a
// copy must not replace itself: the manager's records would no longer match
// the disk, and a copy installed for all users cannot be written by one user
// anyway. `update` then refuses and names the manager's own command, and the
// new-version notice tells the user that command instead of `zandrel update`.
// Copies from the tarball, the zip or the per-user installer belong to no
// manager and keep updating themselves.
#pragma once

#include <optional>
#include <string>

#include "base/status.h"
#include "platform/env.h"

namespace zandrel::updater {

struct PackageManager {
  std::string name;             // as users call it: "apt", "Scoop", "winget"
  std::string upgrade_command;  // what upgrades the program through it
};

// The manager that installed the program at `path` (links resolved), if any:
//   - dpkg, when the path is listed in dpkg's file list of the package
//     (DPKG_ADMINDIR and DPKG_ROOT are honoured as dpkg itself does);
//   - Scoop, when the path lies in a scoop\apps\zandrel\ folder, or in
//     apps\zandrel\ under the folder SCOOP or SCOOP_GLOBAL names;
//   - winget, when the path lies in winget's portable Packages or Links folder.
std::optional<PackageManager> PackageManagerOf(Env& env, const std::string& path);

// The same for the running executable; none when its path cannot be found.
std::optional<PackageManager> OwningPackageManager(Env& env);

// The error `update` ends with on a copy that `manager` owns.
Status StandAside(const PackageManager& manager);

}  // namespace zandrel::updater
