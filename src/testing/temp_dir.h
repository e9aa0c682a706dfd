// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends. Tests run in parallel processes,
// so every instance gets its own unique folder. Beside it, the permission
// bits of a file, for tests of what the program creates there. Portable, so
// that the tests that run on Windows use it too.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zandrel::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = parent / ("zandrel-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    // Tests take permissions away; give them back so that removal succeeds.
    std::error_code ignored;
    constexpr auto kOpen = std::filesystem::perms::owner_all;
    std::filesystem::permissions(path_, kOpen, std::filesystem::perm_options::add, ignored);
    // Each folder is opened up before the iterator descends into it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), kOpen, std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  // The path of `name` (UTF-8) in the folder; "/" in `name` separates
  // folders on every system.
  std::string operator/(std::string name) const {
    constexpr char kSeparator = std::filesystem::path::preferred_separator;
    for (char& c : name) c = c == '/' ? kSeparator : c;
    return path_ + kSeparator + name;
  }

 private:
  std::string path_;
};

// The permission bits (07777) of `path`, or -1 when it cannot be examined.
inline int PermissionBits(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return -1;
  return static_cast<int>(status.permissions() & std::filesystem::perms::mask);
}

}  // namespace zandrel::testing
