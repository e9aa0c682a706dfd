// `zandrel update`: download the newest build beside the running executable
// as ".new", make sure it runs, and put it in the executable's place, keeping
// the old one as ".backup" until the swap worked. A build with release keys
// first checks the release's signature and then installs only the bytes it
// names, from a release later than itself, that report the signed version.
#include <memory>
#include <optional>
#include <utility>

#include "crypto/signature.h"
#include "updater/latest_version.h"
#include "updater/package_manager.h"
#include "updater/rfc3339.h"
#include "updater/updater.h"

namespace zandrel::updater {
namespace {

constexpr std::chrono::milliseconds kDownloadTimeout{60000};
constexpr uint64_t kMaxDownloadBytes = uint64_t{512} << 20;
// Long enough for a cold start from a slow disk or under an emulation
// layer; `version` itself does nothing.
constexpr std::chrono::milliseconds kTrialRunLimit{10000};
// Enough of the file's start for LooksLikeExecutable.
constexpr size_t kHeadBytes = 4;
constexpr char kNotTheSignedRelease[] = "the download does not match the signed release";

// The signed size and hash of the asset, checked while the download streams.
struct SignedDownload {
  SignedAsset asset;
  std::unique_ptr<crypto::Sha256> hash;
};

// The ".new" file being written while the download arrives. Every way out
// but Release() closes and deletes it.
class Staging {
 public:
  Staging(Env& env, std::string path, std::unique_ptr<WritableFile> file)
      : env_(env), path_(std::move(path)), file_(std::move(file)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (file_ == nullptr) return;
    file_.reset();
    (void)env_.RemoveFile(path_);
  }

  // A byte past the signed size ends the download at once.
  Status Append(std::string_view piece, SignedDownload* promised) {
    if (promised != nullptr) {
      if (piece.size() > promised->asset.size - received_) {
        return Status::Error(kNotTheSignedRelease);
      }
      promised->hash->Update(piece);
    }
    received_ += piece.size();
    if (head_.size() < kHeadBytes) head_.append(piece.substr(0, kHeadBytes - head_.size()));
    return file_->Append(piece);
  }
  // What the download must look like before it may replace the program.
  Status CheckContent(SignedDownload* promised) {
    if (promised != nullptr && (received_ != promised->asset.size ||
                                crypto::Hex(promised->hash->Finish()) != promised->asset.sha256)) {
      return Status::Error(kNotTheSignedRelease);
    }
    if (received_ == 0) return Status::Error("the downloaded file is empty");
    // A proxy's error page served with status 200 must never replace a
    // working program.
    if (!LooksLikeExecutable(head_)) {
      return Status::Error("the downloaded file is not an executable for this platform");
    }
    return Status::OK();
  }
  // Puts the content on the disk and ends writing; from then on, where the
  // platform can, nothing else may change, delete or rename the file until
  // it is installed. A failing close after a good sync loses nothing.
  Status Finish() {
    Status synced = file_->Sync();
    if (!synced.ok()) return synced;
    return file_->Seal();
  }
  // Hands the finished file on (to Env::ReplaceProgram, which decides its
  // fate from then on).
  std::unique_ptr<WritableFile> Release() { return std::move(file_); }

 private:
  Env& env_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  std::string head_;
  uint64_t received_ = 0;
};

// The resolved executable path and a fresh ".new" beside it; a failure
// carries its step's message.
struct Place {
  std::string exe_path;
  std::unique_ptr<Staging> staging;
};

Result<Place> PreparePlace(Env& env) {
  auto exe = env.ExecutablePath();
  if (!exe.ok()) return exe.status().Wrap("finding executable path");
  auto resolved = env.ResolveLinks(*exe);
  if (!resolved.ok()) return resolved.status().Wrap("resolving executable path");
  // A leftover ".new", or a link planted under that name, goes first: the
  // file is created anew and no link at its name is ever followed.
  const std::string temp_path = *resolved + ".new";
  (void)env.RemoveFile(temp_path);
  auto file = env.CreateNewFile(temp_path, 0666);
  if (!file.ok()) return file.status().Wrap("creating temp file");
  return Place{*resolved, std::make_unique<Staging>(env, temp_path, std::move(*file))};
}

// Runs the download with `version` in a setting of its own: a bare
// environment (no API key, no proxy credentials, no tokens), an empty home
// instead of the user's files, and no update check. In a build with release
// keys it must report the signed version.
Status CheckRuns(Env& env, const std::string& temp_path, const SignedDownload* promised,
                 const std::string& version) {
  ProgramRun run;
  run.path = temp_path;
  run.args = {"version"};
#ifdef _WIN32
  run.pass_env = {"PATH", "SYSTEMROOT", "WINDIR", "TEMP"};
#else
  run.pass_env = {"PATH"};
#endif
  run.set_env = {{std::string(kNoUpdateCheckVariable), "true"}};
  run.empty_home = true;
  run.time_limit = kTrialRunLimit;
  auto exit = env.RunProgram(run);
  if (!exit.ok() || exit->status != 0) {
    return Status::Error("the downloaded file does not run on this machine");
  }
  if (promised != nullptr && exit->out != version + "\n") {
    return Status::Error("the downloaded program does not report the signed version");
  }
  return Status::OK();
}

// In a build with release keys: the signature of the latest-version answer,
// the release time against the build's own, and this platform's entry.
// nullopt in a build without keys.
Result<std::optional<SignedDownload>> CheckSignedRelease(const TransportFactory& new_transport,
                                                         const BuildInfo& build,
                                                         const std::string& answer) {
  if (!build.RequiresSignedUpdates()) return std::optional<SignedDownload>();
  auto signature = FetchFromDownloadServer(new_transport, build, "/latest-version.sig");
  if (!signature.ok()) return signature.status().Wrap("no release signature");
  if (Status s = crypto::VerifySignedByAny(build.release_keys, answer, *signature); !s.ok()) {
    return s;
  }
  auto asset = DecodeSignedAsset(answer, AssetName());
  if (!asset.ok()) return asset.status();
  if (!build.release_time.empty()) {
    auto own = ParseRFC3339(build.release_time);
    if (!own.ok() || asset->released_at.unix_nanos <= own->unix_nanos) {
      return Status::Error("the release of " + asset->released +
                           " is not newer than the running build of " + build.release_time);
    }
  }
  auto hash = crypto::Sha256::New();
  if (!hash.ok()) return hash.status();
  return std::optional<SignedDownload>(SignedDownload{std::move(*asset), std::move(*hash)});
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

Status Update(Env& env, const TransportFactory& new_transport, const BuildInfo& build,
              OutputStream& err) {
  if (build.IsDevelopmentBuild()) {
    return Status::Error("update not available in development builds");
  }
  if (auto manager = OwningPackageManager(env)) return StandAside(*manager);
  err.Write("Checking for updates...\n");
  std::string answer;
  auto latest = FetchLatestVersion(new_transport, build, &answer);
  if (!latest.ok()) return latest.status().Wrap("checking for updates");
  if (*latest == build.version) {
    err.Write("Already up to date.\n");
    return Status::OK();
  }
  auto promised = CheckSignedRelease(new_transport, build, answer);
  if (!promised.ok()) return promised.status().Wrap("checking for updates");
  SignedDownload* signed_download = promised->has_value() ? &**promised : nullptr;
  err.Write("Updating " + build.version + " \xE2\x86\x92 " + ShownVersion(*latest) + "...\n");

  // The download is written to ".new" as it arrives, so the file is made
  // first; its failures are reported after the download's own, in the
  // order of the steps.
  Result<Place> place = PreparePlace(env);
  auto transport = new_transport();
  HttpRequest request;
  request.method = "GET";
  request.url = build.download_base_url + "/" + AssetName();
  request.timeout = kDownloadTimeout;
  request.max_body_bytes = kMaxDownloadBytes;
  request.https_only_redirects = true;
  request.body_sink = [&place, signed_download](std::string_view piece) {
    if (!place.ok()) return place.status();
    return place->staging->Append(piece, signed_download);
  };
  auto response = transport->Send(request);
  if (!response.ok()) return response.status().Wrap("downloading update");
  if (response->status != 200) {
    return Status::Error("download failed: HTTP " + std::to_string(response->status));
  }
  if (!place.ok()) return place.status();
  Staging& staging = *place->staging;
  const std::string temp_path = place->exe_path + ".new";
  Status copied = response->body_status;
  if (copied.ok()) copied = staging.CheckContent(signed_download);
  if (copied.ok()) copied = staging.Finish();
  if (!copied.ok()) return copied.Wrap("downloading binary");
  if (Status s = env.Chmod(temp_path, 0755); !s.ok()) return s.Wrap("setting permissions");
  if (Status s = CheckRuns(env, temp_path, signed_download, *latest); !s.ok()) {
    return s.Wrap("downloading binary");
  }
  if (Status s = env.ReplaceProgram(place->exe_path, temp_path, staging.Release()); !s.ok()) {
    return s;
  }

  SaveCache(env, UpdateCache{env.Now(), *latest});
  err.Write("Updated to " + ShownVersion(*latest) + ".\n");
  return Status::OK();
}

}  // namespace zandrel::updater
