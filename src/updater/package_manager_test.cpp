// Which copies a package manager owns: a table of paths with the files and
// variables around them. dpkg's database is served by a double, so that no
// case depends on what this machine has installed; no real file is needed,
// so the table runs in the Windows build too. self_update_test.cpp has the
// running program's path, resolved.
#include "updater/package_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/fake_env.h"

namespace zandrel::updater {
namespace {

// Serves the named files; every other read fails as for an absent file.
class FilesEnv : public testing::FakeEnv {
 public:
  std::map<std::string, std::string> files;
  Result<std::string> ReadFile(const std::string& path, uint64_t /*max_bytes*/) override {
    auto it = files.find(path);
    if (it == files.end()) return Status::NotFound("open " + path + ": no such file or directory");
    return it->second;
  }
};

const char kDpkgList[] = "/.\n/usr\n/usr/bin\n/usr/bin/zandrel\n/usr/share/man/man1/zandrel.1.gz";

struct Case {
  const char* name;
  std::string path;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;
  std::string want;  // the manager's name; empty for none
};

TEST(PackageManagerOf, RecognisesEachManagersFolders) {
  const std::string list = "/var/lib/dpkg/info/zandrel.list";
  const Case cases[] = {
      // dpkg: the path must be one of the package's listed files.
      {"listed by dpkg", "/usr/bin/zandrel", {}, {{list, kDpkgList}}, "apt"},
      {"list without a final line feed", "/usr/share/man/man1/zandrel.1.gz", {}, {{list, kDpkgList}},
       "apt"},
      {"not in the list", "/usr/local/bin/zandrel", {}, {{list, kDpkgList}}, ""},
      {"a listed folder's prefix is no match", "/usr/bin/zandrel2", {}, {{list, kDpkgList}}, ""},
      {"a listed file's folder is no match", "/usr/bin", {}, {{list, "/usr/bin/zandrel\n"}}, ""},
      {"package not installed", "/usr/bin/zandrel", {}, {}, ""},
      {"another package's list", "/usr/bin/zandrel", {},
       {{"/var/lib/dpkg/info/other.list", kDpkgList}}, ""},
      {"DPKG_ADMINDIR", "/usr/bin/zandrel", {{"DPKG_ADMINDIR", "/tmp/db"}},
       {{"/tmp/db/info/zandrel.list", kDpkgList}}, "apt"},
      {"DPKG_ADMINDIR elsewhere", "/usr/bin/zandrel", {{"DPKG_ADMINDIR", "/tmp/db"}},
       {{list, kDpkgList}}, ""},
      {"DPKG_ROOT", "/tmp/root/usr/bin/zandrel", {{"DPKG_ROOT", "/tmp/root"}},
       {{list, kDpkgList}}, "apt"},
      {"outside DPKG_ROOT", "/usr/bin/zandrel", {{"DPKG_ROOT", "/tmp/root"}},
       {{list, kDpkgList}}, ""},
      // Scoop: <root>\apps\zandrel\<version or current>\zandrel.exe.
      {"Scoop, per user", R"(C:\Users\ana\scoop\apps\zandrel\1.1.0\zandrel.exe)", {}, {}, "Scoop"},
      {"Scoop, current link resolved", R"(C:\Users\ana\scoop\apps\zandrel\current\zandrel.exe)",
       {}, {}, "Scoop"},
      {"Scoop, letter case and slashes", "c:/users/ana/Scoop/Apps/Zandrel/1.1.0/zandrel.exe", {}, {},
       "Scoop"},
      {"Scoop root from SCOOP", R"(D:\tools\apps\zandrel\1.1.0\zandrel.exe)",
       {{"SCOOP", R"(D:\tools)"}}, {}, "Scoop"},
      {"Scoop root from SCOOP_GLOBAL", R"(C:\ProgramData\sc\apps\zandrel\1.1.0\zandrel.exe)",
       {{"SCOOP_GLOBAL", R"(C:\ProgramData\sc)"}}, {}, "Scoop"},
      {"another Scoop app", R"(C:\Users\ana\scoop\apps\other\1.0\zandrel.exe)", {}, {}, ""},
      {"outside the SCOOP root", R"(E:\tools\apps\zandrel\1.1.0\zandrel.exe)",
       {{"SCOOP", R"(D:\tools)"}}, {}, ""},
      // winget: portable packages and their links, per user or for the machine.
      {"winget, per user",
       R"(C:\Users\ana\AppData\Local\Microsoft\WinGet\Packages\Zandrel.Zandrel_Microsoft.Winget.Source_8wekyb3d8bbwe\zandrel.exe)",
       {}, {}, "winget"},
      {"winget link", R"(C:\Users\ana\AppData\Local\Microsoft\WinGet\Links\zandrel.exe)", {}, {},
       "winget"},
      {"winget, machine-wide",
       R"(C:\Program Files\WinGet\Packages\Zandrel.Zandrel_Microsoft.Winget.Source_8wekyb3d8bbwe\zandrel.exe)",
       {}, {}, "winget"},
      // Copies that update themselves.
      {"per-user installer", R"(C:\Users\ana\AppData\Local\Programs\zandrel\zandrel.exe)", {}, {}, ""},
      {"unpacked zip", R"(C:\tools\zandrel.exe)", {}, {}, ""},
      {"tarball", "/usr/local/bin/zandrel", {}, {{list, kDpkgList}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilesEnv env;
    env.env.insert(c.env.begin(), c.env.end());
    env.files = c.files;
    auto manager = PackageManagerOf(env, c.path);
    EXPECT_EQ(manager ? manager->name : "", c.want);
  }
}

TEST(StandAside, NamesTheManagersCommand) {
  const std::map<std::string, std::string> want = {
      {"/usr/bin/zandrel", "zandrel was installed with apt; run `sudo apt-get install --only-upgrade zandrel`"},
      {R"(C:\Users\ana\scoop\apps\zandrel\current\zandrel.exe)",
       "zandrel was installed with Scoop; run `scoop update zandrel`"},
      {R"(C:\Users\ana\AppData\Local\Microsoft\WinGet\Links\zandrel.exe)",
       "zandrel was installed with winget; run `winget upgrade --id Zandrel.Zandrel`"},
  };
  FilesEnv env;
  env.files["/var/lib/dpkg/info/zandrel.list"] = kDpkgList;
  for (const auto& [path, message] : want) {
    auto manager = PackageManagerOf(env, path);
    ASSERT_TRUE(manager.has_value()) << path;
    EXPECT_EQ(StandAside(*manager).message(), message);
  }
}

}  // namespace
}  // namespace zandrel::updater
