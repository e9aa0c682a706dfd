// Reads the parent's image name from a process snapshot. The snapshot is the
// only documented way to learn the parent's process id without the native
// API; the parent's id may in theory have been reused, which at worst shows
// the message to a program started by a process that has since ended.
#include "platform/desktop.h"

#include <optional>
#include <string>

#include "platform/utf16_win.h"  // windows.h, which tlhelp32.h needs first
#include <tlhelp32.h>

namespace zandrel {
namespace {

std::optional<PROCESSENTRY32W> FindProcess(HANDLE snapshot, DWORD process_id) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == process_id) return entry;
  }
  return std::nullopt;
}

std::optional<std::wstring> ParentImageName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::wstring> name;
  if (auto self = FindProcess(snapshot, GetCurrentProcessId())) {
    if (auto parent = FindProcess(snapshot, self->th32ParentProcessID)) {
      name = std::wstring(parent->szExeFile);
    }
  }
  CloseHandle(snapshot);
  return name;
}

}  // namespace

bool StartedFromDesktop() { return ParentImageName() == std::wstring(L"explorer.exe"); }

}  // namespace zandrel
