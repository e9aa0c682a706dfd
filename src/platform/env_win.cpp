// The real Env on Windows: environment through the wide-character API so
// that non-ASCII values survive, the home folder from USERPROFILE, the local
// zone offset from the time-zone rules in force now, and programs started
// with CreateProcess.
#include <chrono>
#include <cwchar>
#include <string_view>
#include <vector>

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

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The environment block of this process with `run`'s changes: "NAME=value"
// entries each ended by a zero, and one more zero at the end.
std::wstring ChildEnvironment(const ProgramRun& run) {
  std::vector<std::wstring> dropped;
  for (const std::string& name : run.unset_env) dropped.push_back(win::Widen(name));
  for (const auto& [name, value] : run.set_env) dropped.push_back(win::Widen(name));
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Names may start with '=' (the per-drive folders), so look past it.
      const std::wstring_view name = text.substr(0, text.find(L'=', 1));
      bool keep = true;
      for (const std::wstring& other : dropped) keep = keep && !SameNameIgnoringCase(name, other);
      if (keep) block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : run.set_env) {
    block.append(win::Widen(name + "=" + value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// The command line for CreateProcess: the path quoted (Windows file names
// hold no quotes) and arguments that need no quoting.
std::wstring CommandLine(const ProgramRun& run) {
  std::wstring line = L"\"" + win::Widen(run.path) + L"\"";
  for (const std::string& arg : run.args) line += L" " + win::Widen(arg);
  return line;
}

class WindowsEnv : public PlatformEnvBase {
 public:
  using PlatformEnvBase::PlatformEnvBase;

  std::optional<std::string> GetEnv(std::string_view name) const override {
    return ReadEnvironment(name);
  }

  std::string HomeDir() const override { return ReadEnvironment("USERPROFILE").value_or(""); }

  LocalTime Now() const override {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // FILETIME counts 100 ns ticks since 1601-01-01.
    constexpr int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000LL;
    LocalTime result;
    result.unix_nanos = (FileTimeTicks(now) - kTicksFrom1601To1970) * 100;
    result.utc_offset_seconds = LocalOffsetSeconds(now);
    return result;
  }

  void Sleep(std::chrono::seconds duration) override {
    // ::Sleep takes 32-bit milliseconds; long waits go in slices.
    constexpr int64_t kSliceSeconds = 24 * 60 * 60;
    for (int64_t left = duration.count(); left > 0; left -= kSliceSeconds) {
      const int64_t slice = left < kSliceSeconds ? left : kSliceSeconds;
      ::Sleep(static_cast<DWORD>(slice * 1000));
    }
  }

  Result<int> RunProgram(const ProgramRun& run) override {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    std::wstring environment = ChildEnvironment(run);
    std::wstring command_line = CommandLine(run);
    const std::wstring application = win::Widen(run.path);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                       nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) return Status::Error("start " + run.path + ": " + win::ErrorText(start_error));
    CloseHandle(process.hThread);
    const DWORD waited =
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(run.time_limit.count()));
    if (waited != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hProcess);
      return Status::Error("it did not finish within " +
                           std::to_string(run.time_limit.count()) + " milliseconds");
    }
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    return static_cast<int>(exit_code);
  }
};

}  // namespace

std::unique_ptr<Env> NewPlatformEnv(std::string user_agent) {
  return std::make_unique<WindowsEnv>(std::move(user_agent));
}

}  // namespace zandrel
