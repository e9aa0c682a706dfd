/*
 * Both conversions call the Windows API twice: once without an output buffer to learn the length,
 * then again to fill a string of exactly that length. ErrorText gets its message as UTF-16 and
 * returns it through Narrow.
 */
#include "platform/utf16_win.h"

#include <climits>

namespace zandrel::win {

std::wstring Widen(std::string_view utf8) {
  // The API treats a source length of 0 as an error, so empty input is answered here.
  if (utf8.empty()) return std::wstring();
  // MultiByteToWideChar counts in int; chunking is not worth it for inputs
  // this program handles (paths, arguments, console text).
  const int size = static_cast<int>(utf8.size() > INT_MAX ? INT_MAX : utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size() > INT_MAX ? INT_MAX : utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string ErrorText(DWORD code, HMODULE module) {
  // Without IGNORE_INSERTS, a message containing %1 would look for arguments, and none are passed.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  flags |= module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the call stores the address of its own buffer in `buffer`, hence the cast
  // of a pointer to a pointer.
  const DWORD length = FormatMessageW(flags, module, code, 0,
                                      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    return "error " + std::to_string(code);
  }
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // `text` only views the system's buffer, so it must be converted before LocalFree.
  std::string result = Narrow(text);
  LocalFree(buffer);
  return result;
}

}  // namespace zandrel::win
