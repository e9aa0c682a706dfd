#include "updater/package_manager.h"

#include <string_view>

#include "base/text.h"

namespace zandrel::updater {
namespace {

constexpr char kPackage[] = "zandrel";

// The path in lower case with forward slashes, so that Windows paths, which
// ignore case and take either slash, compare by plain substring.
std::string Folded(std::string_view path) {
  std::string folded = AsciiLower(path);
  for (char& c : folded) {
    if (c == '\\') c = '/';
  }
  return folded;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// dpkg's file list names the package's files relative to its root folder,
// one a line; a few KiB for this package, so a larger file is not its list.
constexpr uint64_t kMaxFileListBytes = 1 << 20;

bool OwnedByDpkg(Env& env, const std::string& path) {
  const std::string admin_dir = env.GetEnv("DPKG_ADMINDIR").value_or("/var/lib/dpkg");
  auto list = env.ReadFile(admin_dir + "/info/" + kPackage + ".list", kMaxFileListBytes);
  if (!list.ok()) return false;
  std::string_view wanted = path;
  const std::string root = GetEnvOrEmpty(env, "DPKG_ROOT");
  if (!root.empty()) {
    if (wanted.substr(0, root.size()) != root) return false;
    wanted.remove_prefix(root.size());
  }
  std::string_view rest = *list;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (rest.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool OwnedByScoop(const Env& env, const std::string& path) {
  const std::string folded = Folded(path);
  if (Contains(folded, std::string("/scoop/apps/") + kPackage + "/")) return true;
  for (const char* root : {"SCOOP", "SCOOP_GLOBAL"}) {
    const std::string folder = GetEnvOrEmpty(env, root);
    if (folder.empty()) continue;
    const std::string apps = Folded(folder + "/apps/" + kPackage + "/");
    if (folded.compare(0, apps.size(), apps) == 0) return true;
  }
  return false;
}

// Per-user and machine-wide portable installs keep the program under
// ...\WinGet\Packages\<id>_<source>\ and a link to it in ...\WinGet\Links\.
bool OwnedByWinget(const std::string& path) {
  const std::string folded = Folded(path);
  return Contains(folded, "/winget/packages/") || Contains(folded, "/winget/links/");
}

}  // namespace

std::optional<PackageManager> PackageManagerOf(Env& env, const std::string& path) {
  if (OwnedByDpkg(env, path)) {
    return PackageManager{"apt", std::string("sudo apt-get install --only-upgrade ") + kPackage};
  }
  if (OwnedByScoop(env, path)) {
    return PackageManager{"Scoop", std::string("scoop update ") + kPackage};
  }
  if (OwnedByWinget(path)) return PackageManager{"winget", "winget upgrade --id Zandrel.Zandrel"};
  return std::nullopt;
}

std::optional<PackageManager> OwningPackageManager(Env& env) {
  auto exe = env.ExecutablePath();
  if (!exe.ok()) return std::nullopt;
  auto resolved = env.ResolveLinks(*exe);
  if (!resolved.ok()) return std::nullopt;
  return PackageManagerOf(env, *resolved);
}

Status StandAside(const PackageManager& manager) {
  return Status::Error(std::string(kPackage) + " was installed with " + manager.name + "; run `" +
                       manager.upgrade_command + "`");
}

}  // namespace zandrel::updater
