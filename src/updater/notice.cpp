// The new-version notice, its cache file and the latest-version query.
#include <exception>

#include "config/config.h"
#include "output/terminal_escape.h"
#include "platform/path.h"
#include "updater/latest_version.h"
#include "updater/package_manager.h"
#include "updater/updater.h"

namespace zandrel::updater {
namespace {

// Four hours. The LL suffix makes the product 64-bit, since 14,400,000,000,000 does not fit in 32
// bits.
constexpr int64_t kFreshnessNanos = 4LL * 3600 * 1'000'000'000;
constexpr std::chrono::milliseconds kQueryTimeout{2000};
// The answer is a few dozen bytes; anything far larger is not one.
constexpr uint64_t kMaxAnswerBytes = 64 * 1024;
// Nor is a larger cache file one of ours; it, or anything that is not a
// regular file, counts as no cache.
constexpr uint64_t kMaxCacheBytes = 64 * 1024;

std::string CacheFilePath(const Env& env) {
  return fs::Join(config::Dir(env), "update-check.json");
}

// A read failure and malformed content both come back as an error, which CheckOnce treats like a
// stale cache.
Result<UpdateCache> LoadCache(Env& env) {
  auto text = env.ReadFile(CacheFilePath(env), kMaxCacheBytes);
  if (!text.ok()) return text.status();
  return DecodeCache(*text);
}

bool IsFresh(const UpdateCache& cache, const LocalTime& now) {
  // A missing last_check is stale; one in the future counts as fresh.
  if (!cache.LastCheck) return false;
  int64_t elapsed;
  // Times far enough apart overflow the difference and make its sign meaningless. Comparing the
  // two times directly then settles it: a cache time after now is fresh, one before it is stale.
  if (__builtin_sub_overflow(now.unix_nanos, cache.LastCheck->unix_nanos, &elapsed)) {
    return cache.LastCheck->unix_nanos > now.unix_nanos;
  }
  // The limit itself is excluded: an age of 14,399,999,999,999 ns is fresh, one nanosecond more is
  // stale.
  return elapsed < kFreshnessNanos;
}

bool ShouldSkipCheck(const Env& env, const BuildInfo& build) {
  // An unset variable compares unequal here, and only the exact text counts, so TRUE or 1 does not
  // skip the check.
  if (env.GetEnv("CI") == std::optional<std::string>("true")) return true;
  if (env.GetEnv(kNoUpdateCheckVariable) == std::optional<std::string>("true")) return true;
  return build.IsDevelopmentBuild();
}

bool WantsNotice(const BuildInfo& build, const std::string& latest) {
  // Versions are compared for difference, not order: build 1.0.0 also gives a notice when the
  // latest version is 0.9.0.
  return !latest.empty() && latest != build.version && build.version != "dev";
}

void PrintNotice(Env& env, OutputStream& err, const BuildInfo& build,
                 const std::string& root_name, const std::string& latest) {
  err.Write("\nA new version is available: " + build.version + " \xE2\x86\x92 " +
            ShownVersion(latest) + "\n");
  // A copy that a package manager owns is upgraded through that manager.
  const auto manager = OwningPackageManager(env);
  const std::string command = manager ? manager->upgrade_command : root_name + " update";
  err.Write("Run `" + command + "` to update.\n\n");
}

// A fresh cache decides without a request. Otherwise the server is asked, and a failed query
// returns before SaveCache, so the old cache stays and the next run asks again.
void CheckOnce(const std::string& root_name, Env& env, const TransportFactory& new_transport,
               const BuildInfo& build, OutputStream& err) {
  if (ShouldSkipCheck(env, build)) return;
  const LocalTime now = env.Now();
  auto cache = LoadCache(env);
  if (cache.ok() && IsFresh(*cache, now)) {
    if (WantsNotice(build, cache->LatestVersion)) {
      PrintNotice(env, err, build, root_name, cache->LatestVersion);
    }
    return;
  }
  auto latest = FetchLatestVersion(new_transport, build);
  if (!latest.ok()) return;
  // Stored before the comparison, so that an empty or unchanged version also holds off the next
  // query for four hours. The clock is read again because the query took time.
  SaveCache(env, UpdateCache{env.Now(), *latest});
  if (WantsNotice(build, *latest)) PrintNotice(env, err, build, root_name, *latest);
}

}  // namespace

void CheckForUpdateNotice(const std::string& root_name, Env& env,
                          const TransportFactory& new_transport, const BuildInfo& build,
                          OutputStream& err) {
  try {
    CheckOnce(root_name, env, new_transport, build, err);
  } catch (...) {
    // The notice must never disturb the command.
  }
}

Result<std::string> FetchFromDownloadServer(const TransportFactory& new_transport,
                                            const BuildInfo& build, std::string_view path) {
  auto transport = new_transport();
  HttpRequest request;
  request.method = "GET";
  request.url = build.download_base_url + std::string(path);
  request.timeout = kQueryTimeout;
  request.max_body_bytes = kMaxAnswerBytes;
  request.https_only_redirects = true;
  auto response = transport->Send(request);
  if (!response.ok()) return response.status();
  if (response->status != 200) return Status::Error("status " + std::to_string(response->status));
  // The status can arrive before the body fails, so a 200 alone does not mean the body is
  // complete.
  if (!response->body_status.ok()) return response->body_status;
  return std::move(response->body);
}

Result<std::string> FetchLatestVersion(const TransportFactory& new_transport,
                                       const BuildInfo& build, std::string* answer) {
  auto body = FetchFromDownloadServer(new_transport, build, "/latest-version");
  if (!body.ok()) return body.status();
  // Copied before decoding, so the caller has the exact bytes even when the JSON turns out to be
  // malformed.
  if (answer != nullptr) *answer = *body;
  return DecodeVersionResponse(*body);
}

void SaveCache(Env& env, const UpdateCache& cache) {
  auto text = EncodeCache(cache);
  if (!text.ok()) return;
  (void)env.MakeDirs(config::Dir(env), 0755);
  (void)env.WriteFile(CacheFilePath(env), *text, 0644);
}

std::string ShownVersion(std::string_view version) {
  return output::EscapeEveryControl(version);
}

}  // namespace zandrel::updater
