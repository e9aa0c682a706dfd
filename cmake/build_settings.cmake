# Writes the source file that hands the build-time settings to the compiler:
# the version, the download server's URL, the platform's default base URL,
# the release keys (PEM text) and the release time. Every value is written as
# a string literal of \x escapes, one per byte, and nowhere else in the file,
# so that no value, whatever it holds (quotes, backslashes, line breaks), can
# become code.
#
# Included by CMakeLists.txt for zandrel_write_build_settings(), or run as a
# script to make the file for a program linked by hand:
#   cmake -DOUTPUT=settings.cpp -DVERSION=1.0.0 -DDOWNLOAD_BASE_URL=http://127.0.0.1:1
#         [-DDEFAULT_BASE_URL=...] [-DRELEASE_KEYS=keys.pem] [-DRELEASE_TIME=...]
#         -P cmake/build_settings.cmake

# `value` as a C++ string literal made of \x escapes only. Each escape is
# followed by another escape or the closing quote, so none runs into the next.
function(zandrel_cxx_literal value out)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

# Checks the release settings; their contents go into `keys_out`.
function(zandrel_read_release_keys keys_file release_time keys_out)
  set(keys "")
  if(NOT keys_file STREQUAL "")
    if(NOT EXISTS "${keys_file}")
      message(FATAL_ERROR "ZANDREL_RELEASE_KEYS: ${keys_file} does not exist")
    endif()
    file(READ "${keys_file}" keys)
    if(NOT keys MATCHES "-----BEGIN PUBLIC KEY-----")
      message(FATAL_ERROR "ZANDREL_RELEASE_KEYS: ${keys_file} holds no PUBLIC KEY block")
    endif()
  endif()
  if(NOT release_time STREQUAL "" AND
     NOT release_time MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z$")
    message(FATAL_ERROR "ZANDREL_RELEASE_TIME must be an RFC 3339 time in UTC such as 2026-01-31T12:00:00Z")
  endif()
  set(${keys_out} "${keys}" PARENT_SCOPE)
endfunction()

function(zandrel_write_build_settings output version download_base_url default_base_url
         keys_file release_time)
  zandrel_read_release_keys("${keys_file}" "${release_time}" keys)
  set(literals "")
  foreach(value IN ITEMS version download_base_url default_base_url keys release_time)
    zandrel_cxx_literal("${${value}}" literal)
    string(APPEND literals "      ${literal},\n")
  endforeach()
  set(content "// Generated from the build-time settings; do not edit.
#include \"version/version.h\"

namespace zandrel::version {

BuildInfo ThisBuild() {
  return BuildInfo{
${literals}  };
}

}  // namespace zandrel::version
")
  # Rewritten only when it changes, so that a new configure run rebuilds nothing.
  file(CONFIGURE OUTPUT "${output}" CONTENT "${content}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(name IN ITEMS OUTPUT VERSION DOWNLOAD_BASE_URL)
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "build_settings.cmake: -D${name}=... is missing")
    endif()
  endforeach()
  if(NOT DEFINED DEFAULT_BASE_URL)
    set(DEFAULT_BASE_URL "http://127.0.0.1:1")
  endif()
  zandrel_write_build_settings("${OUTPUT}" "${VERSION}" "${DOWNLOAD_BASE_URL}"
    "${DEFAULT_BASE_URL}" "${RELEASE_KEYS}" "${RELEASE_TIME}")
endif()
