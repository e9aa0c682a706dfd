// Conversions between the program's UTF-8 text and the UTF-16 that the Windows
// API speaks, and the operating system's text for an error code. Invalid
// input (stray bytes, unpaired surrogates) becomes U+FFFD rather than an
// error, so a bad name can still be shown to the user.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace zandrel::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The message the system has for `code` ("Access is denied."), without the
// trailing line break; `module` names a DLL whose message table to consult
// (nullptr for the system's own).
std::string ErrorText(DWORD code, HMODULE module = nullptr);

}  // namespace zandrel::win
