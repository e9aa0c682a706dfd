// Smoke program for the Windows platform layer, run under Wine (or on
// Windows) by smoke.sh: what a unit test cannot check from inside one
// process (standard streams on a console, the command line, started
// programs and their job object, the swap of a running executable, the
// desktop-start test, the WinHTTP transport against a loopback server).
// The file operations' contract is checked by env_contract_test.cpp in the
// unit tests. Each mode exercises one piece through the same interfaces the
// program uses; check modes print "ok <name>" or "FAIL <name>: <detail>"
// and exit 1 when anything failed.
#include "platform/utf16_win.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

int Args(const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) StandardOutput().Write(args[i] + "\n");
  return 0;
}

int Variables(const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    std::optional<std::string> value = RealEnv().GetEnv(args[i]);
    StandardOutput().Write(args[i] + (value ? "=set:" + *value : "=unset") + "\n");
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

// Started programs: the environment and home the self-update's trial run
// gets, and the job object that ends what they start. `root` is a folder for
// the files of this mode.
int Run(const std::string& root) {
  Result<std::string> exe = RealEnv().ExecutablePath();
  Check(exe.ok(), "executable path", exe.status().message());
  if (!exe.ok()) return 1;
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
  const std::string marker = root + "\\late-marker";
  run.args = {"start-late-marker", marker};
  status = RealEnv().RunProgram(run);
  Check(status.ok() && status->out == "started\n", "the program's output comes back",
        status.ok() ? status->out : status.status().message());
  ::Sleep(4000);
  Check(!RealEnv().Exists(marker), "a grandchild ends with the job", "the marker was written");
  run.empty_home = false;
  run.path = root + "\\data.bin";
  RealEnv().WriteFile(run.path, "no program", 0666);
  run.args = {"version"};
  status = RealEnv().RunProgram(run);
  Check(!status.ok() || status->status != 0, "a file that is no program does not run",
        status.ok() ? std::to_string(status->status) : status.status().message());
  return failures == 0 ? 0 : 1;
}

// The running executable's path, as given and with links resolved.
int Exe() {
  Result<std::string> exe = RealEnv().ExecutablePath();
  Result<std::string> resolved = exe.ok() ? RealEnv().ResolveLinks(*exe) : exe;
  StandardOutput().Write("exe=" + (exe.ok() ? *exe : exe.status().message()) + "\nresolved=" +
                         (resolved.ok() ? *resolved : resolved.status().message()) + "\n");
  return resolved.ok() ? 0 : 1;
}

// The self-update's swap: copy the running executable to ".new", move the
// running one to ".backup", move ".new" into its place, try to delete the
// backup.
int SelfSwap() {
  Result<std::string> exe = RealEnv().ExecutablePath();
  if (!exe.ok()) return 1;
  Result<std::string> path = RealEnv().ResolveLinks(*exe);
  if (!path.ok()) return 1;
  Result<std::string> image = RealEnv().ReadFile(*path, UINT64_MAX);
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

int SmokeMain(const std::vector<std::string>& args) {
  const std::string mode = args.size() > 1 ? args[1] : "";
  const std::string arg = args.size() > 2 ? args[2] : "";
  if (mode == "exit-by-variable") return ExitByVariable(arg);
  if (mode == "arrow") return Arrow();
  if (mode == "split") return Split();
  if (mode == "args") return Args(args);
  if (mode == "env") return Variables(args);
  if (mode == "now") return Now();
  if (mode == "run") return Run(arg);
  if (mode == "exe") return Exe();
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

// The arguments arrive as UTF-16 and are handed on as UTF-8, converted by
// the helper the program's own entry point uses.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(zandrel::win::Narrow(argv[i]));
  const int status = zandrel::SmokeMain(args);
  zandrel::StandardOutput().Flush();
  return status;
}
