// The configuration file config.json (API key and base URL) and the rules that
// resolve the API key and base URL from option, environment and file.
// Stateless: every call reads the environment and the file afresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace zandrel::config {

inline constexpr const char* kProgramName = "zandrel";
inline constexpr const char* kAPIKeyEnvVar = "ZANDREL_API_KEY";
inline constexpr const char* kFileName = "config.json";
// Two short strings need far less; a larger file, like anything that is not a
// regular file (a FIFO, a link to /dev/zero), fails with "reading config: ".
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 20;
inline constexpr std::chrono::milliseconds kLockWait{5000};

struct Config {
  std::string APIKey;   // "api_key"
  std::string BaseURL;  // "base_url"
};

// The configuration folder: "zandrel" in the user's configuration folder
// (Env::UserConfigDir).
std::string Dir(const Env& env);
// Dir(env) joined with "config.json".
std::string Path(const Env& env);
// A missing file (or folder) gives an empty Config and no error.
Result<Config> Load(Env& env);
// Creates the folder if needed and replaces the file atomically with mode 0600.
Status Save(Env& env, const Config& config);
// Deletes the file; a missing file is no error.
Status Clear(Env& env);
// For a read-modify-write of the file (configure): creates the folder
// ("creating config directory: %w") and takes the lock on "config.json.lock"
// beside the file, waiting up to kLockWait for another writer, so that two
// such runs at once keep both their changes. "locking config: %w" when the
// lock stays taken. Where no lock file can be made (a read-only folder)
// there is no lock, and nothing can be saved there either: the save reports
// that. Readers take no lock.
Result<std::unique_ptr<FileLock>> LockForUpdate(Env& env);
// --api-key, else ZANDREL_API_KEY, else the file.
Result<std::string> ResolveAPIKey(Env& env, const std::string& flag_value);
// --base-url, else the file, else the build's default; trailing slashes removed.
std::string ResolveBaseURL(Env& env, const std::string& flag_value,
                           const std::string& default_base_url);
// "****" for keys of up to four bytes, else one '*' per byte but the last four.
std::string MaskKey(const std::string& key);

}  // namespace zandrel::config
