// The new-version notice and its cache file.
#include <exception>

#include "config/config.h"
#include "platform/fs.h"
#include "updater/codec.h"
#include "updater/updater.h"

namespace zandrel::updater {
namespace {

constexpr int64_t kFreshnessNanos = 4LL * 3600 * 1'000'000'000;
constexpr std::chrono::milliseconds kQueryTimeout{2000};

bool IsFresh(const UpdateCache& cache, const LocalTime& now) {
  // A missing last_check is stale; one in the future counts as fresh.
  if (!cache.LastCheck) return false;
  int64_t elapsed;
  if (__builtin_sub_overflow(now.unix_nanos, cache.LastCheck->unix_nanos, &elapsed)) {
    return cache.LastCheck->unix_nanos > now.unix_nanos;
  }
  return elapsed < kFreshnessNanos;
}

bool WantsNotice(const Environment& env, const std::string& latest) {
  return !latest.empty() && latest != env.version && env.version != "dev";
}

void CheckOnce(const std::string& rootName, Environment& env) {
  if (shouldSkipCheck(env)) return;
  const LocalTime now = env.sys.Now();
  auto cache = loadCache(env);
  if (cache.ok() && IsFresh(*cache, now)) {
    if (WantsNotice(env, cache->LatestVersion)) printNotice(env, rootName, cache->LatestVersion);
    return;
  }
  auto latest = fetchLatestVersion(env);
  if (!latest.ok()) return;
  saveCache(env, UpdateCache{env.sys.Now(), *latest});
  if (WantsNotice(env, *latest)) printNotice(env, rootName, *latest);
}

}  // namespace

void CheckForUpdateNotice(const std::string& rootName, Environment& env) {
  try {
    CheckOnce(rootName, env);
  } catch (...) {
    // The notice must never disturb the command.
  }
}

bool shouldSkipCheck(const Environment& env) {
  if (env.sys.GetEnv("CI") == std::optional<std::string>("true")) return true;
  if (env.sys.GetEnv("NO_UPDATE_CHECK") == std::optional<std::string>("true")) return true;
  const std::string& url = env.download_base_url;
  return url.size() >= 2 && url[0] == '_' && url[1] == '_';
}

Result<std::string> fetchLatestVersion(Environment& env) {
  auto transport = env.new_transport();
  HttpRequest request;
  request.method = "GET";
  request.url = env.download_base_url + "/latest-version";
  request.timeout = kQueryTimeout;
  // The answer is a version number; a few KiB would be plenty.
  request.max_body_bytes = 64 * 1024;
  auto response = transport->Send(request);
  if (!response.ok()) return response.status();
  if (response->status != 200) return Status::Error("status " + std::to_string(response->status));
  if (!response->body_status.ok()) return response->body_status;
  return DecodeVersionResponse(response->body);
}

std::string cacheFilePath(const System& sys) {
  return fs::Join(config::Dir(sys), "update-check.json");
}

Result<UpdateCache> loadCache(const Environment& env) {
  auto text = fs::ReadFile(cacheFilePath(env.sys));
  if (!text.ok()) return text.status();
  return DecodeCache(*text);
}

void saveCache(const Environment& env, const UpdateCache& cache) {
  auto text = EncodeCache(cache);
  if (!text.ok()) return;
  const std::string path = cacheFilePath(env.sys);
  (void)fs::MakeDirs(config::Dir(env.sys), 0755);
  (void)fs::WriteFile(path, *text, 0644);
}

void printNotice(Environment& env, const std::string& rootName, const std::string& latest) {
  env.err.Write("\nA new version is available: " + env.version + " \xE2\x86\x92 " + latest + "\n");
  env.err.Write("Run `" + rootName + " update` to update.\n\n");
}

}  // namespace zandrel::updater
