/*
 * Reads, writes, locks and deletes one JSON settings file through Env, and picks the API key and
 * base URL from competing sources. Path builds on Dir, and the file operations take their location
 * from these two, so they agree on it. Load is the single reader: both resolvers call it only once
 * the sources that outrank the file have come up empty.
 */
#include "config/config.h"

#include "config/format.h"
#include "platform/path.h"

namespace zandrel::config {
namespace {

std::string WithoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string Dir(const Env& env) { return fs::Join(env.UserConfigDir(), kProgramName); }

std::string Path(const Env& env) { return fs::Join(Dir(env), kFileName); }

Result<Config> Load(Env& env) {
  Result<std::string> content = env.ReadFile(Path(env), kMaxFileBytes);
  if (!content.ok()) {
    if (content.status().IsNotFound()) return Config{};
    return content.status().Wrap("reading config");
  }
  Result<Config> decoded = DecodeConfig(*content);
  if (!decoded.ok()) return decoded.status().Wrap("parsing config");
  return decoded;
}

Status Save(Env& env, const Config& config) {
  Status made = env.MakeDirs(Dir(env), 0755);
  if (!made.ok()) return made.Wrap("creating config directory");
  // Encoding two strings cannot fail. The file is replaced through a
  // temporary file, so a failed save leaves the previous one whole.
  return env.WriteFileAtomic(Path(env), EncodeConfig(config), 0600);
}

Result<std::unique_ptr<FileLock>> LockForUpdate(Env& env) {
  Status made = env.MakeDirs(Dir(env), 0755);
  if (!made.ok()) return made.Wrap("creating config directory");
  Result<std::unique_ptr<FileLock>> lock = env.LockFile(Path(env) + ".lock", kLockWait);
  if (lock.ok()) return lock;
  if (lock.status().IsBusy()) return lock.status().Wrap("locking config");
  // The result is OK but holds a null pointer, so a caller must test the pointer before treating
  // the lock as held.
  return std::unique_ptr<FileLock>();
}

Status Clear(Env& env) {
  Status removed = env.RemoveFile(Path(env));
  if (removed.ok() || removed.IsNotFound()) return Status::OK();
  return removed.Wrap("removing config");
}

Result<std::string> ResolveAPIKey(Env& env, const std::string& flag_value) {
  if (!flag_value.empty()) return flag_value;
  // A variable that is set but empty counts as unset, and the file is consulted next.
  std::string from_env = GetEnvOrEmpty(env, kAPIKeyEnvVar);
  if (!from_env.empty()) return from_env;
  Result<Config> loaded = Load(env);
  if (!loaded.ok()) return loaded.status();
  if (!loaded->APIKey.empty()) return loaded->APIKey;
  return Status::Error(std::string("API key not set. Provide --api-key, set ") + kAPIKeyEnvVar +
                       ", or run `" + kProgramName + " configure --api-key <key>`");
}

std::string ResolveBaseURL(Env& env, const std::string& flag_value,
                           const std::string& default_base_url) {
  if (!flag_value.empty()) return WithoutTrailingSlashes(flag_value);
  // An unreadable or malformed file silently leaves the default in force.
  Result<Config> loaded = Load(env);
  if (loaded.ok() && !loaded->BaseURL.empty()) return WithoutTrailingSlashes(loaded->BaseURL);
  return WithoutTrailingSlashes(default_base_url);
}

std::string MaskKey(const std::string& key) {
  constexpr size_t kShown = 4;
  if (key.size() <= kShown) return "****";
  // The test above keeps both subtractions from wrapping below zero: "abcde" gives 5 - 4 = 1 star,
  // then "bcde".
  return std::string(key.size() - kShown, '*') + key.substr(key.size() - kShown);
}

}  // namespace zandrel::config
