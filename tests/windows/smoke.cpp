// Smoke program for the Windows platform layer, run under Wine (or on
// Windows) by smoke.sh. Each mode exercises one piece through the same
// interfaces the program uses; check modes print "ok <name>" or
// "FAIL <name>: <detail>" and exit 1 when anything failed.
#include "platform/utf16_win.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"

#include "platform/desktop.h"
#include "platform/streams.h"
#include "platform/env.h"
#include "transport/transport.h"

namespace zandrel {
namespace {

int failures = 0;

// The platform's Env, as the program makes it.
Env& RealEnv() {
  static Env* const env = NewPlatformEnv().release();
  return *env;
}

void Check(bool passed, const std::string& name, const std::string& detail = "") {
  std::string line = passed ? "ok " + name + "\n" : "FAIL " + name + ": " + detail + "\n";
  StandardOutput().Write(line);
  if (!passed) ++failures;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Arrow() {
  StandardOutput().Write("→\n");
  StandardError().Write(std::string("terminal=") + (StandardError().IsTerminal() ? "1" : "0") +
                        " err→\n");
  return 0;
}

// One character split over three writes on each stream.
int Split() {
  const std::string arrow = "→";
  for (OutputStream* stream : {&StandardOutput(), &StandardError()}) {
    for (char byte : arrow) stream->Write(std::string(1, byte));
    stream->Write("|\n");
  }
  return 0;
}

int Args(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) StandardOutput().Write(std::string(argv[i]) + "\n");
  return 0;
}

int Variables(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    std::optional<std::string> value = RealEnv().GetEnv(argv[i]);
    StandardOutput().Write(std::string(argv[i]) + (value ? "=set:" + *value : "=unset") + "\n");
  }
  StandardOutput().Write("home=" + RealEnv().HomeDir() + "\n");
  return 0;
}

int Now() {
  const LocalTime now = RealEnv().Now();
  StandardOutput().Write("unix=" + std::to_string(now.unix_nanos / 1'000'000'000) +
                         " offset=" + std::to_string(now.utc_offset_seconds) + "\n");
  return 0;
}

// The names in a folder, sorted as the file system lists them, each followed
// by a space.
std::string FileNames(const std::string& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(win::Widen(dir + "\\*").c_str(), &entry);
  std::string names;
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = win::Narrow(entry.cFileName);
    if (name != "." && name != "..") names += name + " ";
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

bool ReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

int Files(const std::string& root) {
  const std::string dir = root + "\\dir→ü\\sub\\deeper";
  const std::string file = dir + "\\data.bin";
  const std::string binary("a\0b\r\nc\n", 7);

  Result<std::string> missing = RealEnv().ReadFile(root + "\\nothing.json", kNoSizeLimit);
  Check(!missing.ok() && missing.status().IsNotFound(), "read missing file is not found",
        missing.status().message());
  StandardOutput().Write("  message: " + missing.status().message() + "\n");
  missing = RealEnv().ReadFile(root + "\\no-folder\\x.json", kNoSizeLimit);
  Check(!missing.ok() && missing.status().IsNotFound(), "read under missing folder is not found",
        missing.status().message());

  Status made = RealEnv().MakeDirs(dir, 0755);
  Check(made.ok() && RealEnv().Exists(dir), "make nested folders", made.message());
  made = RealEnv().MakeDirs(dir + "\\", 0755);
  Check(made.ok(), "make existing folder", made.message());

  Status written = RealEnv().WriteFile(file, binary, 0600);
  Result<std::string> read = RealEnv().ReadFile(file, kNoSizeLimit);
  Check(written.ok() && read.ok() && *read == binary, "write and read bytes unchanged",
        written.message() + read.status().message());
  written = RealEnv().WriteFile(file, "x", 0600);
  read = RealEnv().ReadFile(file, kNoSizeLimit);
  Check(written.ok() && read.ok() && *read == "x", "write truncates", read.ok() ? *read : "");

  made = RealEnv().MakeDirs(file + "\\inner", 0755);
  Check(!made.ok(), "make folder under a file fails", "no error");

  const std::string locked = dir + "\\locked.txt";
  written = RealEnv().WriteFile(locked, "ro", 0400);
  Check(written.ok() && ReadOnly(locked), "mode without write bit makes the file read-only",
        written.message());
  // Windows refuses to truncate a read-only file; Wine run as root does not.
  Status again = RealEnv().WriteFile(locked, "rw", 0600);
  StandardOutput().Write("  overwrite of a read-only file: " +
                         (again.ok() ? std::string("allowed") : "refused: " + again.message()) + "\n");
  Status unlocked = RealEnv().Chmod(locked, 0644);
  again = RealEnv().WriteFile(locked, "rw", 0600);
  Check(unlocked.ok() && !ReadOnly(locked) && again.ok(), "chmod with write bit makes it writable",
        again.message());
  RealEnv().WriteFile(dir + "\\fresh.txt", "", 0666);
  Check(!ReadOnly(dir + "\\fresh.txt"), "mode 0666 leaves the file writable");
  RealEnv().Chmod(locked, 0444);
  Status removed = RealEnv().RemoveFile(locked);
  Check(removed.ok() && !RealEnv().Exists(locked), "remove a read-only file", removed.message());
  removed = RealEnv().RemoveFile(locked);
  Check(!removed.ok() && removed.IsNotFound(), "remove missing file is not found",
        removed.message());

  const std::string target = dir + "\\config.json";
  RealEnv().WriteFile(target, "old", 0600);
  Status atomic = RealEnv().WriteFileAtomic(target, "new", 0600);
  read = RealEnv().ReadFile(target, kNoSizeLimit);
  Check(atomic.ok() && read.ok() && *read == "new", "atomic write replaces", atomic.message());
  Check(FileNames(dir) == "config.json data.bin fresh.txt ", "atomic write leaves no temporary file",
        FileNames(dir));
  // A temporary file whose writer is gone (no process has this id) goes at
  // the next write, read-only or not.
  const std::string stale = target + ".tmp999999996-0";
  RealEnv().WriteFile(stale, "key", 0400);
  atomic = RealEnv().WriteFileAtomic(target, "new", 0600);
  Check(atomic.ok() && !RealEnv().Exists(stale), "atomic write removes stale temporary files",
        atomic.message() + FileNames(dir));
  // A linked config.json stays a link; the file it leads to is replaced.
  // Wine reports success for a symbolic link that it does not make.
  const std::string link = dir + "\\linked.json";
  const std::wstring wide_link = win::Widen(link);
  auto is_link = [&wide_link] {
    const DWORD attributes = GetFileAttributesW(wide_link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (CreateSymbolicLinkW(wide_link.c_str(), win::Widen(target).c_str(), 0) && is_link()) {
    atomic = RealEnv().WriteFileAtomic(link, "through", 0600);
    read = RealEnv().ReadFile(target, kNoSizeLimit);
    Check(atomic.ok() && read.ok() && *read == "through" && is_link(),
          "atomic write through a symbolic link keeps the link",
          atomic.message() + " content=" + (read.ok() ? *read : read.status().message()));
    DeleteFileW(wide_link.c_str());
  } else {
    StandardOutput().Write("  symbolic links: not available here\n");
  }

  // Names the temporary file may take, planted in advance as hard links to
  // another file (and a symbolic link where there are any): the write passes
  // them over, never writing through them, and leaves them alone.
  const std::string victim = dir + "\\victim.txt";
  RealEnv().WriteFile(victim, "victim", 0600);
  std::vector<std::string> planted;
  for (int n = 0; n < 64; ++n) {
    planted.push_back(target + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(n));
    RealEnv().Link(victim, planted.back());
  }
  const std::wstring planted_link = win::Widen(target + ".tmp" +
                                               std::to_string(GetCurrentProcessId()) + "-64");
  CreateSymbolicLinkW(planted_link.c_str(), win::Widen(victim).c_str(), 0);
  atomic = RealEnv().WriteFileAtomic(target, "fresh", 0600);
  read = RealEnv().ReadFile(target, kNoSizeLimit);
  Result<std::string> victim_read = RealEnv().ReadFile(victim, kNoSizeLimit);
  bool all_planted = true;
  for (const std::string& name : planted) all_planted = all_planted && RealEnv().Exists(name);
  Check(atomic.ok() && read.ok() && *read == "fresh" && victim_read.ok() &&
            *victim_read == "victim" && all_planted,
        "atomic write passes over files planted at its temporary names",
        atomic.message() + " victim=" + (victim_read.ok() ? *victim_read : "?"));
  for (const std::string& name : planted) RealEnv().RemoveFile(name);
  DeleteFileW(planted_link.c_str());
  RealEnv().RemoveFile(victim);

  const std::string other = dir + "\\other.json";
  RealEnv().WriteFile(other, "other", 0600);
  Status renamed = RealEnv().Rename(other, target);
  read = RealEnv().ReadFile(target, kNoSizeLimit);
  Check(renamed.ok() && read.ok() && *read == "other" && !RealEnv().Exists(other),
        "rename replaces an existing target", renamed.message());
  renamed = RealEnv().Rename(other, target);
  Check(!renamed.ok() && renamed.IsNotFound(), "rename of a missing file is not found",
        renamed.message());

  const std::string fresh = dir + "\\fresh.new";
  Result<std::unique_ptr<WritableFile>> created = RealEnv().CreateNewFile(fresh, 0666);
  Status streamed = created.ok() ? (*created)->Append("piece one, ") : created.status();
  if (streamed.ok()) streamed = (*created)->Append("piece two");
  if (streamed.ok()) streamed = (*created)->Sync();
  if (streamed.ok()) streamed = (*created)->Close();
  read = RealEnv().ReadFile(fresh, kNoSizeLimit);
  Check(streamed.ok() && read.ok() && *read == "piece one, piece two",
        "create a new file and stream into it", streamed.message());
  Result<std::unique_ptr<WritableFile>> again_created = RealEnv().CreateNewFile(fresh, 0666);
  Check(!again_created.ok(), "creating an existing name fails", "no error");
  Status linked = RealEnv().Link(fresh, dir + "\\fresh.backup");
  read = RealEnv().ReadFile(dir + "\\fresh.backup", kNoSizeLimit);
  Check(linked.ok() && read.ok() && *read == "piece one, piece two", "link gives a second name",
        linked.message());

  Result<std::string> exe = RealEnv().ExecutablePath();
  Check(exe.ok() && exe->size() > 4 && exe->ends_with(".exe"), "executable path",
        exe.ok() ? *exe : exe.status().message());
  if (exe.ok()) {
    ProgramRun run;
    run.path = *exe;
    // What the self-update passes to its trial run.
    const std::vector<std::string> system = {"PATH", "SYSTEMROOT", "WINDIR", "TEMP"};
    run.pass_env = system;
    run.args = {"exit-by-variable", "ZANDREL_SMOKE_SET"};
    run.set_env = {{"ZANDREL_SMOKE_SET", "1"}};
    Result<ProgramExit> status = RealEnv().RunProgram(run);
    Check(status.ok() && status->status == 3, "run a program with a variable set",
          status.ok() ? std::to_string(status->status) : status.status().message());
    SetEnvironmentVariableW(L"ZANDREL_SMOKE_SET", L"1");
    run.set_env = {};
    status = RealEnv().RunProgram(run);
    Check(status.ok() && status->status == 4, "a variable of this process not passed is gone",
          status.ok() ? std::to_string(status->status) : status.status().message());
    run.pass_env.push_back("ZANDREL_SMOKE_SET");
    status = RealEnv().RunProgram(run);
    Check(status.ok() && status->status == 3, "a passed variable stays",
          status.ok() ? std::to_string(status->status) : status.status().message());
    SetEnvironmentVariableW(L"ZANDREL_SMOKE_SET", nullptr);

    run.args = {"home"};
    run.pass_env = system;
    run.empty_home = true;
    status = RealEnv().RunProgram(run);
    const std::string home = status.ok() ? status->out.substr(0, status->out.find('\n')) : "";
    Check(status.ok() && !home.empty() && status->out == home + "\n" + home + "\n" + home + "\n" &&
              home != RealEnv().HomeDir() && !RealEnv().Exists(home),
          "an empty home of its own, gone afterwards",
          status.ok() ? status->out : status.status().message());
    // The grandchild would write the marker after three seconds; the job
    // ends it with its parent.
    const std::string marker = dir + "\\late-marker";
    run.args = {"start-late-marker", marker};
    status = RealEnv().RunProgram(run);
    Check(status.ok() && status->out == "started\n", "the program's output comes back",
          status.ok() ? status->out : status.status().message());
    ::Sleep(4000);
    Check(!RealEnv().Exists(marker), "a grandchild ends with the job", "the marker was written");
    run.empty_home = false;
    run.path = fresh;
    run.args = {"version"};
    status = RealEnv().RunProgram(run);
    Check(!status.ok() || status->status != 0, "a file that is no program does not run",
          status.ok() ? std::to_string(status->status) : status.status().message());
  }
  if (exe.ok()) {
    Result<std::string> resolved = RealEnv().ResolveLinks(*exe);
    Check(resolved.ok() && resolved->size() > 2 && (*resolved)[1] == ':' &&
              !resolved->starts_with("\\\\?\\"),
          "resolve links of the executable", resolved.ok() ? *resolved : resolved.status().message());
    StandardOutput().Write("  exe=" + *exe + "\n  resolved=" + (resolved.ok() ? *resolved : "") + "\n");
  }
  Result<std::string> resolved_dir = RealEnv().ResolveLinks(dir);
  Check(resolved_dir.ok() && resolved_dir->ends_with("deeper"), "resolve links of a folder",
        resolved_dir.ok() ? *resolved_dir : resolved_dir.status().message());
  Result<std::string> resolved_missing = RealEnv().ResolveLinks(dir + "\\none");
  Check(!resolved_missing.ok() && resolved_missing.status().IsNotFound(),
        "resolve links of a missing file is not found", resolved_missing.status().message());

  // configure's lock: a second holder waits as long as it is told, then
  // fails as busy; once the first lets go the lock is free again. Anything
  // but a file on disk is refused.
  const std::string lock_path = dir + "\\config.json.lock";
  Result<std::unique_ptr<FileLock>> held = RealEnv().LockFile(lock_path, std::chrono::milliseconds(0));
  Result<std::unique_ptr<FileLock>> second = RealEnv().LockFile(lock_path, std::chrono::milliseconds(50));
  Check(held.ok() && !second.ok() && second.status().IsBusy(), "a lock is held by one at a time",
        held.ok() ? second.status().message() : held.status().message());
  if (held.ok()) held->reset();
  Check(RealEnv().LockFile(lock_path, std::chrono::milliseconds(0)).ok(), "a released lock is free again");
  Result<std::string> device = RealEnv().ReadFile("NUL", 100);
  Check(!device.ok() && device.status().message() == "read NUL: not a regular file",
        "reading a device is refused", device.ok() ? "read" : device.status().message());
  Result<std::string> too_large = RealEnv().ReadFile(target, 3);
  Check(!too_large.ok() &&
            too_large.status().message() == "read " + target + ": the file is larger than 3 bytes",
        "reading more than the limit is refused",
        too_large.ok() ? *too_large : too_large.status().message());
  return failures == 0 ? 0 : 1;
}

// The self-update's swap: copy the running executable to ".new", move the
// running one to ".backup", move ".new" into its place, try to delete the
// backup.
int SelfSwap() {
  Result<std::string> exe = RealEnv().ExecutablePath();
  if (!exe.ok()) return 1;
  Result<std::string> path = RealEnv().ResolveLinks(*exe);
  if (!path.ok()) return 1;
  Result<std::string> image = RealEnv().ReadFile(*path, kNoSizeLimit);
  Check(image.ok(), "read own image", image.status().message());
  Status copied = RealEnv().WriteFile(*path + ".new", *image, 0666);
  Check(copied.ok() && RealEnv().Chmod(*path + ".new", 0755).ok(), "write .new", copied.message());
  Status backup = RealEnv().Rename(*path, *path + ".backup");
  Check(backup.ok(), "rename the running executable to .backup", backup.message());
  Status install = RealEnv().Rename(*path + ".new", *path);
  Check(install.ok(), "rename .new over the executable", install.message());
  Status removed = RealEnv().RemoveFile(*path + ".backup");
  StandardOutput().Write(std::string("  delete of running image's backup: ") +
                         (removed.ok() ? "succeeded" : "failed: " + removed.message()) + "\n");
  return failures == 0 ? 0 : 1;
}

Result<HttpResponse> Get(Transport& transport, const std::string& url, int timeout_ms = 10000,
                         std::vector<HttpHeader> headers = {}) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = std::move(headers);
  request.timeout = std::chrono::milliseconds(timeout_ms);
  return transport.Send(request);
}

std::string Describe(const Result<HttpResponse>& response) {
  if (!response.ok()) {
    return std::string(response.status().IsSendFailed() ? "send failed: " : "failed: ") +
           response.status().message();
  }
  return "status " + std::to_string(response->status) + ", body_status " +
         (response->body_status.ok() ? "ok" : response->body_status.message()) + ", body [" +
         response->body + "]";
}

bool HasHeader(const HttpResponse& response, const std::string& name, const std::string& value) {
  for (const HttpHeader& header : response.headers) {
    if (header.first == name && header.second == value) return true;
  }
  return false;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the shared behaviour table (transport_behaviour_test.cpp, run in the
// unit tests) does not cover: a full server's answers, negotiated encodings,
// a body that trickles in, and proxies from the real environment.
int Http(const std::string& base) {
  std::unique_ptr<Transport> transport = NewDefaultTransport({RealEnv(), "zandrel/1.0.0"});
  const std::vector<HttpHeader> auth = {{"Authorization", "Bearer k3y"}};

  Result<HttpResponse> r = Get(*transport, base + "/hello");
  Check(r.ok() && r->status == 200 && r->body == "hello →" && HasHeader(*r, "X-Test", "yes"),
        "GET returns status, headers and body", Describe(r));

  r = Get(*transport, base + "/echo", 10000, auth);
  Check(r.ok() && Contains(r->body, "header authorization: Bearer k3y") &&
            Contains(r->body, "header user-agent: zandrel/") && !Contains(r->body, "cookie"),
        "request headers and user agent", Describe(r));

  HttpRequest post;
  post.method = "POST";
  post.url = base + "/echo";
  post.headers = {{"Content-Type", "application/json"}};
  post.body = "{\"a\":\"ü\"}";
  r = transport->Send(post);
  Check(r.ok() && Contains(r->body, "method: POST") &&
            Contains(r->body, "header content-type: application/json") &&
            Contains(r->body, "body: {\"a\":\"ü\"}"),
        "POST sends the body", Describe(r));
  post.body = "";
  r = transport->Send(post);
  Check(r.ok() && Contains(r->body, "header content-length: 0"), "present empty body is sent",
        Describe(r));

  r = Get(*transport, base + "/setcookie");
  Check(r.ok() && r->status == 200 && !Contains(r->body, "cookie"), "no cookies are kept",
        Describe(r));
  r = Get(*transport, base + "/gzip");
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "compressed ";
  Check(r.ok() && r->body == expected, "gzip answers are decoded", Describe(r).substr(0, 200));
  StandardOutput().Write(std::string("  gzip negotiated: ") +
                         (r.ok() && HasHeader(*r, "X-Encoded", "gzip") ? "yes" : "no") + "\n");

  // Each byte arrives well within the limit; the limit is for the whole.
  const auto start = std::chrono::steady_clock::now();
  r = Get(*transport, base + "/trickle", 1000);
  const double elapsed = SecondsSince(start);
  Check(r.ok() && r->body_status.IsReadFailed() && elapsed > 0.9 && elapsed < 2.0,
        "the time limit covers the whole body", Describe(r) + " after " + std::to_string(elapsed) + " s");
  // The head itself trickles, one byte every half second: each byte keeps
  // WinHTTP's own per-call limits happy, yet the exchange ends with its limit.
  const auto head_start = std::chrono::steady_clock::now();
  r = Get(*transport, base + "/trickle-head", 2000);
  const double head_elapsed = SecondsSince(head_start);
  Check(!r.ok() && r.status().IsSendFailed() &&
            r.status().message() == "Get \"" + base + "/trickle-head\": time limit exceeded" &&
            head_elapsed > 1.9 && head_elapsed < 3.0,
        "the time limit covers a head that trickles in",
        Describe(r) + " after " + std::to_string(head_elapsed) + " s");

  // The proxy comes from the environment at each send.
  const std::string proxy = base.substr(base.find("//") + 2);
  SetEnvironmentVariableW(L"HTTP_PROXY", win::Widen(proxy).c_str());
  r = Get(*transport, "http://proxied.invalid/echo");
  Check(r.ok() && Contains(r->body, "target: http://proxied.invalid") && Contains(r->body, "/echo"),
        "HTTP_PROXY is used for http URLs", Describe(r));
  r = Get(*transport, base + "/echo");
  Check(r.ok() && Contains(r->body, "target: /echo"), "loopback bypasses the proxy", Describe(r));
  r = Get(*transport, "http://auth.invalid/echo");
  Check(r.ok() && r->status == 407, "a proxy asking for credentials answers 407", Describe(r));
  SetEnvironmentVariableW(L"HTTP_PROXY", win::Widen("http://user:p%40ss@" + proxy).c_str());
  r = Get(*transport, "http://auth.invalid/echo");
  Check(r.ok() && r->status == 200 && Contains(r->body, "target: http://auth.invalid"),
        "proxy credentials from HTTP_PROXY", Describe(r));
  SetEnvironmentVariableW(L"NO_PROXY", L"example.net,.invalid");
  r = Get(*transport, "http://proxied.invalid/echo", 5000);
  Check(!r.ok() && r.status().IsSendFailed(), "NO_PROXY sends directly", Describe(r));
  StandardOutput().Write("  direct to proxied.invalid: " + Describe(r) + "\n");
  SetEnvironmentVariableW(L"NO_PROXY", nullptr);
  SetEnvironmentVariableW(L"HTTP_PROXY", L"socks5://127.0.0.1:9");
  r = Get(*transport, "http://proxied.invalid/echo");
  Check(!r.ok() && Contains(r.status().message(), "not supported"),
        "an unsupported proxy scheme fails", Describe(r));
  SetEnvironmentVariableW(L"HTTP_PROXY", nullptr);
  return failures == 0 ? 0 : 1;
}

int Https(const std::string& url) {
  std::unique_ptr<Transport> transport = NewDefaultTransport({RealEnv(), "zandrel/1.0.0"});
  Result<HttpResponse> r = Get(*transport, url);
  StandardOutput().Write("  " + url + ": " + Describe(r) + "\n");
  // WinHTTP under Wine reports an unknown authority as a failed handshake;
  // Windows itself as an untrusted certificate. Either way the send fails.
  Check(!r.ok() && r.status().IsSendFailed() &&
            r.status().message().starts_with("Get \"" + url + "\": "),
        "an untrusted certificate fails the send", Describe(r));
  return failures == 0 ? 0 : 1;
}

int Desktop() {
  StandardOutput().Write(std::string("desktop=") + (StartedFromDesktop() ? "true" : "false") + "\n");
  return 0;
}

int DesktopCheck() {
  if (RefuseDesktopStart(StartedFromDesktop(), StandardError(), RealEnv())) return 1;
  StandardOutput().Write("ran\n");
  return 0;
}

// Starts the rest of the command line as a child and returns its status, so
// that a copy of this program can play a named parent process.
int Spawn() {
  std::wstring line = GetCommandLineW();
  const size_t at = line.find(L" spawn ");
  if (at == std::wstring::npos) return 2;
  std::wstring child = line.substr(at + 7);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, child.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 3;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// Prints the three home variables, one a line.
int Home() {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "APPDATA"}) {
    StandardOutput().Write(RealEnv().GetEnv(name).value_or("") + "\n");
  }
  return 0;
}

// Starts a copy of this program that writes `marker` three seconds later,
// and ends at once.
int StartLateMarker(const std::string& marker) {
  std::wstring line = L"\"" + win::Widen(*RealEnv().ExecutablePath()) + L"\" write-marker-later " +
                      win::Widen(marker);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 3;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  StandardOutput().Write("started\n");
  return 0;
}

int WriteMarkerLater(const std::string& marker) {
  ::Sleep(3000);
  return RealEnv().WriteFile(marker, "written", 0644).ok() ? 0 : 1;
}

}  // namespace

// Exit status 3 when the variable is set, 4 when not: how a program started
// through the Env sees its environment.
int ExitByVariable(const std::string& name) { return RealEnv().GetEnv(name) ? 3 : 4; }

int SmokeMain(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  if (mode == "exit-by-variable") return ExitByVariable(arg);
  if (mode == "arrow") return Arrow();
  if (mode == "split") return Split();
  if (mode == "args") return Args(argc, argv);
  if (mode == "env") return Variables(argc, argv);
  if (mode == "now") return Now();
  if (mode == "fs") return Files(arg);
  if (mode == "self-swap") return SelfSwap();
  if (mode == "http") return Http(arg);
  if (mode == "https") return Https(arg);
  if (mode == "desktop") return Desktop();
  if (mode == "desktop-check") return DesktopCheck();
  if (mode == "spawn") return Spawn();
  if (mode == "home") return Home();
  if (mode == "start-late-marker") return StartLateMarker(arg);
  if (mode == "write-marker-later") return WriteMarkerLater(arg);
  StandardError().Write("unknown mode\n");
  return 2;
}

}  // namespace zandrel

// src/main.cpp's wmain converts the arguments and calls this, so the smoke
// program goes through the real entry point.
namespace zandrel::app {
int Main(int argc, char** argv) { return SmokeMain(argc, argv); }
}  // namespace zandrel::app
