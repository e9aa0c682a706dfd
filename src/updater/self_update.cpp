// `zandrel update`: download the newest build and put it in the place of the
// running executable, keeping the old one as ".backup" until the swap worked.
#include <cstring>

#include "platform/fs.h"
#include "updater/updater.h"

namespace zandrel::updater {
namespace {

constexpr std::chrono::milliseconds kDownloadTimeout{60000};

Result<HttpResponse> Download(Environment& env) {
  auto transport = env.new_transport();
  HttpRequest request;
  request.method = "GET";
  request.url = env.download_base_url + "/" + AssetName();
  request.timeout = kDownloadTimeout;
  // No build of the program comes near this.
  request.max_body_bytes = uint64_t{512} << 20;
  return transport->Send(request);
}

// Writes the body beside the executable as "<exe>.new", executable bits set.
Status StageNewBinary(const Environment& env, const std::string& temp_path,
                      const HttpResponse& response) {
  if (Status s = fs::WriteFile(temp_path, "", 0666); !s.ok()) {
    return s.Wrap("creating temp file");
  }
  Status copied = response.body_status;
  if (copied.ok()) copied = fs::WriteFile(temp_path, response.body, 0666);
  if (copied.ok() && !LooksLikeExecutable(response.body)) {
    // A proxy's error page served with status 200 must never replace a
    // working program.
    copied = Status::Error(response.body.empty()
                               ? "the downloaded file is empty"
                               : "the downloaded file is not an executable for this platform");
  }
  if (!copied.ok()) {
    (void)fs::RemoveFile(temp_path);
    return copied.Wrap("downloading binary");
  }
  if (Status s = env.files.chmod(temp_path, 0755); !s.ok()) {
    (void)fs::RemoveFile(temp_path);
    return s.Wrap("setting permissions");
  }
  return Status::OK();
}

Status Swap(const Environment& env, const std::string& exe_path, const std::string& temp_path) {
  const std::string backup_path = exe_path + ".backup";
  if (Status s = env.files.rename(exe_path, backup_path); !s.ok()) {
    (void)fs::RemoveFile(temp_path);
    return s.Wrap("backing up current binary");
  }
  if (Status s = env.files.rename(temp_path, exe_path); !s.ok()) {
    (void)env.files.rename(backup_path, exe_path);
    return s.Wrap("installing new binary");
  }
  // On Windows the running image cannot be deleted; the backup then stays
  // until the next update replaces it.
  (void)fs::RemoveFile(backup_path);
  return Status::OK();
}

}  // namespace

std::string AssetName() {
#if defined(_WIN32)
  return "cli-windows-x64.exe";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "cli-darwin-arm64";
#elif defined(__APPLE__)
  return "cli-darwin-x64";
#elif defined(__aarch64__)
  return "cli-linux-arm64";
#else
  return "cli-linux-x64";
#endif
}

bool LooksLikeExecutable(std::string_view bytes) {
  auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
#if defined(_WIN32)
  return starts("MZ");
#elif defined(__APPLE__)
  return starts("\xCF\xFA\xED\xFE") || starts("\xCE\xFA\xED\xFE") || starts("\xCA\xFE\xBA\xBE");
#else
  return starts("\x7F" "ELF");
#endif
}

Status Update(Environment& env) {
  if (env.download_base_url.size() >= 2 && env.download_base_url.starts_with("__")) {
    return Status::Error("update not available in development builds");
  }
  env.err.Write("Checking for updates...\n");
  auto latest = fetchLatestVersion(env);
  if (!latest.ok()) return latest.status().Wrap("checking for updates");
  if (*latest == env.version) {
    env.err.Write("Already up to date.\n");
    return Status::OK();
  }
  env.err.Write("Updating " + env.version + " \xE2\x86\x92 " + *latest + "...\n");

  auto response = Download(env);
  if (!response.ok()) return response.status().Wrap("downloading update");
  if (response->status != 200) {
    return Status::Error("download failed: HTTP " + std::to_string(response->status));
  }
  auto exe = env.executable_path();
  if (!exe.ok()) return exe.status().Wrap("finding executable path");
  auto resolved = fs::ResolveLinks(*exe);
  if (!resolved.ok()) return resolved.status().Wrap("resolving executable path");

  const std::string temp_path = *resolved + ".new";
  if (Status s = StageNewBinary(env, temp_path, *response); !s.ok()) return s;
  if (Status s = Swap(env, *resolved, temp_path); !s.ok()) return s;

  saveCache(env, UpdateCache{env.sys.Now(), *latest});
  env.err.Write("Updated to " + *latest + ".\n");
  return Status::OK();
}

}  // namespace zandrel::updater
