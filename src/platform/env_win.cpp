// The real Env on Windows: environment through the wide-character API so
// that non-ASCII values survive, the home folder from USERPROFILE, the local
// zone offset from the time-zone rules in force now, and programs started
// with CreateProcess inside a job object.
#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/path.h"
#include "platform/platform_env.h"
#include "platform/utf16_win.h"

namespace zandrel {
namespace {

std::optional<std::string> ReadEnvironment(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return std::nullopt;
  const std::wstring wide_name = win::Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A variable set to the empty string also yields 0, with no error set.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return win::Narrow(value);
    }
    value.resize(length);  // `length` includes the terminator here
  }
}

int64_t FileTimeTicks(const FILETIME& time) {
  return (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Seconds east of UTC for the local zone at `utc`, under the zone's rules
// for the current year (the moment asked about is always now).
int32_t LocalOffsetSeconds(const FILETIME& utc) {
  SYSTEMTIME utc_fields;
  SYSTEMTIME local_fields;
  FILETIME utc_milliseconds;
  FILETIME local;
  // Both sides go through SYSTEMTIME, which keeps milliseconds only, so the
  // difference comes out in whole seconds.
  if (!FileTimeToSystemTime(&utc, &utc_fields) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local_fields) ||
      !SystemTimeToFileTime(&utc_fields, &utc_milliseconds) ||
      !SystemTimeToFileTime(&local_fields, &local)) {
    return 0;
  }
  return static_cast<int32_t>((FileTimeTicks(local) - FileTimeTicks(utc_milliseconds)) /
                              10'000'000);
}

// The program's environment block: the passed variables this process has,
// then the set ones, as "NAME=value" entries each ended by a zero, and one
// more zero at the end.
std::wstring ChildEnvironment(const ProgramRun& run, const std::string& home) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& name : run.pass_env) {
    if (std::optional<std::string> value = ReadEnvironment(name)) entries.emplace_back(name, *value);
  }
  entries.insert(entries.end(), run.set_env.begin(), run.set_env.end());
  if (!home.empty()) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "APPDATA"}) entries.emplace_back(name, home);
  }
  std::wstring block;
  for (const auto& [name, value] : entries) block.append(win::Widen(name + "=" + value)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A new empty folder for a program's home, removed with everything in it
// when this goes; "" when none was asked for.
class TemporaryHome {
 public:
  explicit TemporaryHome(bool wanted) {
    if (!wanted) return;
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    for (int attempt = 0; length > 0 && attempt < 100 && path_.empty(); ++attempt) {
      LARGE_INTEGER ticks;
      QueryPerformanceCounter(&ticks);
      const std::wstring candidate = std::wstring(base, length) + L"zandrel-run-" +
                                     std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(ticks.QuadPart + attempt);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = win::Narrow(candidate);
    }
    failed_ = path_.empty();
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  ~TemporaryHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(win::Widen(path_), ignored);
  }

  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool failed_ = false;
};

// Closes a handle when it goes.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }

 private:
  HANDLE handle_;
};

// Reads what is in the pipe now, keeping at most kMaxProgramOutput bytes.
void Drain(HANDLE pipe, std::string& out) {
  char buffer[4096];
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    out.append(buffer, std::min<size_t>(got, kMaxProgramOutput - out.size()));
  }
}

// The command line for CreateProcess: the path quoted (Windows file names
// hold no quotes) and arguments that need no quoting.
std::wstring CommandLine(const ProgramRun& run) {
  std::wstring line = L"\"" + win::Widen(run.path) + L"\"";
  for (const std::string& arg : run.args) line += L" " + win::Widen(arg);
  return line;
}

}  // namespace

std::optional<std::string> PlatformEnv::GetEnv(std::string_view name) const {
  return ReadEnvironment(name);
}

std::string PlatformEnv::HomeDir() const {
  return ReadEnvironment("USERPROFILE").value_or("");
}

std::string Env::UserConfigDir() const {
  return fs::WindowsUserConfigDir(GetEnv("APPDATA").value_or(""), HomeDir());
}

LocalTime PlatformEnv::Now() const {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  // FILETIME counts 100 ns ticks since 1601-01-01.
  constexpr int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000LL;
  LocalTime result;
  result.unix_nanos = (FileTimeTicks(now) - kTicksFrom1601To1970) * 100;
  result.utc_offset_seconds = LocalOffsetSeconds(now);
  return result;
}

void PlatformEnv::Sleep(std::chrono::seconds duration) {
  // ::Sleep takes 32-bit milliseconds; long waits go in slices.
  constexpr int64_t kSliceSeconds = 24 * 60 * 60;
  for (int64_t left = duration.count(); left > 0; left -= kSliceSeconds) {
    const int64_t slice = left < kSliceSeconds ? left : kSliceSeconds;
    ::Sleep(static_cast<DWORD>(slice * 1000));
  }
}

Result<ProgramExit> PlatformEnv::RunProgram(const ProgramRun& run) {
  TemporaryHome home(run.empty_home);
  if (home.failed()) return Status::Error("make a home folder: " + win::ErrorText(GetLastError()));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ScopedHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                               nullptr));
  ScopedHandle output_read;
  ScopedHandle output_write;
  if (!CreatePipe(output_read.out(), output_write.out(), &inheritable, 0)) {
    return Status::Error("pipe: " + win::ErrorText(GetLastError()));
  }
  SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);

  // Only the standard streams are inherited, whatever else is inheritable.
  HANDLE inherited[] = {nul.get(), output_write.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return Status::Error("start " + run.path + ": " + win::ErrorText(GetLastError()));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = startup.StartupInfo.hStdError = nul.get();
  startup.StartupInfo.hStdOutput = output_write.get();
  startup.lpAttributeList = attributes;

  // Everything the program starts joins its job, and closing the job
  // kills them all.
  ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.get() == nullptr ||
      !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    DeleteProcThreadAttributeList(attributes);
    return Status::Error("job object: " + win::ErrorText(GetLastError()));
  }

  std::wstring environment = ChildEnvironment(run, home.path());
  std::wstring command_line = CommandLine(run);
  const std::wstring application = win::Widen(run.path);
  PROCESS_INFORMATION process{};
  // Started suspended, so that it runs no instruction outside the job.
  const BOOL started = CreateProcessW(
      application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
          EXTENDED_STARTUPINFO_PRESENT,
      environment.data(), nullptr, &startup.StartupInfo, &process);
  const DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  output_write.Reset();
  if (!started) return Status::Error("start " + run.path + ": " + win::ErrorText(start_error));
  ScopedHandle process_handle(process.hProcess);
  ScopedHandle thread(process.hThread);
  if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    return Status::Error("job object: " + win::ErrorText(error));
  }
  ResumeThread(process.hThread);

  const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
  ProgramExit exit;
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
    Drain(output_read.get(), exit.out);
    waited = WaitForSingleObject(process.hProcess, 5);
  }
  TerminateJobObject(job.get(), 1);
  Drain(output_read.get(), exit.out);
  if (waited != WAIT_OBJECT_0) {
    WaitForSingleObject(process.hProcess, INFINITE);
    return Status::Error("it did not finish within " +
                         std::to_string(run.time_limit.count()) + " milliseconds");
  }
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  exit.status = static_cast<int>(exit_code);
  return exit;
}

std::unique_ptr<Env> NewPlatformEnv() { return std::make_unique<PlatformEnv>(); }

}  // namespace zandrel
