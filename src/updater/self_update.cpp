// `zandrel update`: download the newest build beside the running executable
// as ".new", make sure it runs, and put it in the executable's place, keeping
// the old one as ".backup" until the swap worked.
#include <memory>

#include "updater/latest_version.h"
#include "updater/package_manager.h"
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

// The ".new" file being written while the download arrives. Every way out
// but Keep() closes and deletes it.
class Staging {
 public:
  Staging(Env& env, std::string path, std::unique_ptr<WritableFile> file)
      : env_(env), path_(std::move(path)), file_(std::move(file)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { Discard(); }

  Status Append(std::string_view piece) {
    if (head_.size() < kHeadBytes) head_.append(piece.substr(0, kHeadBytes - head_.size()));
    empty_ = empty_ && piece.empty();
    return file_->Append(piece);
  }
  // What the download must look like before it may replace the program.
  Status CheckContent() const {
    if (empty_) return Status::Error("the downloaded file is empty");
    // A proxy's error page served with status 200 must never replace a
    // working program.
    if (!LooksLikeExecutable(head_)) {
      return Status::Error("the downloaded file is not an executable for this platform");
    }
    return Status::OK();
  }
  // Puts the content on the disk and closes the file; a failing close
  // after a good sync loses nothing.
  Status Finish() {
    Status synced = file_->Sync();
    (void)file_->Close();
    return synced;
  }
  void Discard() {
    if (file_ == nullptr) return;
    file_.reset();
    (void)env_.RemoveFile(path_);
  }
  void Keep() { file_.reset(); }

 private:
  Env& env_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  std::string head_;
  bool empty_ = true;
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

// Runs the download with `version` in a clean setting: it must not ask the
// server itself nor see the API key.
Status CheckRuns(Env& env, const std::string& temp_path) {
  ProgramRun run;
  run.path = temp_path;
  run.args = {"version"};
  run.set_env = {{"NO_UPDATE_CHECK", "true"}};
  run.unset_env = {"ZANDREL_API_KEY"};
  run.time_limit = kTrialRunLimit;
  auto exit_status = env.RunProgram(run);
  if (!exit_status.ok() || *exit_status != 0) {
    return Status::Error("the downloaded file does not run on this machine");
  }
  return Status::OK();
}

#ifdef _WIN32
// The image of a running program can be renamed but not replaced, so the
// program moves aside first; the path is empty for the moment in between.
Status Swap(Env& env, const std::string& exe_path, const std::string& temp_path) {
  const std::string backup_path = exe_path + ".backup";
  if (Status s = env.Rename(exe_path, backup_path); !s.ok()) {
    (void)env.RemoveFile(temp_path);
    return s.Wrap("backing up current binary");
  }
  if (Status s = env.Rename(temp_path, exe_path); !s.ok()) {
    (void)env.Rename(backup_path, exe_path);
    return s.Wrap("installing new binary");
  }
  // The running image cannot be deleted; the backup then stays until the
  // next update replaces it.
  (void)env.RemoveFile(backup_path);
  return Status::OK();
}
#else
// The backup is a second name of the program and the download is renamed
// over it, so the path holds a whole program at every moment, even when the
// process is killed half-way.
Status Swap(Env& env, const std::string& exe_path, const std::string& temp_path) {
  const std::string backup_path = exe_path + ".backup";
  (void)env.RemoveFile(backup_path);
  if (Status s = env.Link(exe_path, backup_path); !s.ok()) {
    (void)env.RemoveFile(temp_path);
    return s.Wrap("backing up current binary");
  }
  if (Status s = env.Rename(temp_path, exe_path); !s.ok()) {
    // The program never left its path; the backup is not needed.
    (void)env.RemoveFile(backup_path);
    return s.Wrap("installing new binary");
  }
  (void)env.RemoveFile(backup_path);
  return Status::OK();
}
#endif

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

Status Update(Env& env, const BuildInfo& build, OutputStream& err) {
  if (build.IsDevelopmentBuild()) {
    return Status::Error("update not available in development builds");
  }
  if (auto manager = OwningPackageManager(env)) return StandAside(*manager);
  err.Write("Checking for updates...\n");
  auto latest = FetchLatestVersion(env, build);
  if (!latest.ok()) return latest.status().Wrap("checking for updates");
  if (*latest == build.version) {
    err.Write("Already up to date.\n");
    return Status::OK();
  }
  err.Write("Updating " + build.version + " \xE2\x86\x92 " + ShownVersion(*latest) + "...\n");

  // The download is written to ".new" as it arrives, so the file is made
  // first; its failures are reported after the download's own, in the
  // order of the steps.
  Result<Place> place = PreparePlace(env);
  auto transport = env.NewTransport();
  HttpRequest request;
  request.method = "GET";
  request.url = build.download_base_url + "/" + AssetName();
  request.timeout = kDownloadTimeout;
  request.max_body_bytes = kMaxDownloadBytes;
  request.body_sink = [&place](std::string_view piece) {
    if (!place.ok()) return place.status();
    return place->staging->Append(piece);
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
  if (copied.ok()) copied = staging.CheckContent();
  if (copied.ok()) copied = staging.Finish();
  if (!copied.ok()) return copied.Wrap("downloading binary");
  if (Status s = env.Chmod(temp_path, 0755); !s.ok()) return s.Wrap("setting permissions");
  if (Status s = CheckRuns(env, temp_path); !s.ok()) return s.Wrap("downloading binary");
  staging.Keep();
  if (Status s = Swap(env, place->exe_path, temp_path); !s.ok()) return s;

  SaveCache(env, UpdateCache{env.Now(), *latest});
  err.Write("Updated to " + ShownVersion(*latest) + ".\n");
  return Status::OK();
}

}  // namespace zandrel::updater
