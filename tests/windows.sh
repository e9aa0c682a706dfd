#!/usr/bin/env bash
# The Windows suite: cross-builds zandrel.exe with mingw-w64 and runs it under
# Wine: the unit tests that can run on Windows; the end-to-end cases of
# tests/windows/e2e.sh, next to the Linux build, against a loopback test
# server; the smoke program of the platform layer (tests/windows/smoke.sh).
# Builds:
#   build-win-test/  the Windows program and unit tests, with the download
#                    server of the program set to
#                    http://downloads.zandrel.test, which the suite reaches
#                    through a proxy (the test server) so that no fixed port
#                    is needed; also the smoke program that acts as a fake
#                    desktop shell
#   build/           the Linux program and the sandbox (native); the test
#                    server is tests/windows/test_server.py
# Exits non-zero with a summary of the failed checks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win_build=$root/build-win-test
native_build=$root/build
jobs=2

echo "-- cross-building zandrel.exe (mingw-w64)"
toolchain=()
[ -f "$win_build/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$win_build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DZANDREL_DOWNLOAD_BASE_URL=http://downloads.zandrel.test >/dev/null
cmake --build "$win_build" -j "$jobs" --target zandrel zandrel_tests zandrel_smoke >/dev/null

echo "-- building the Linux program and the sandbox"
cmake -S . -B "$native_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native_build" -j "$jobs" --target zandrel zandrel-sandbox >/dev/null

failed=()
echo "-- unit tests under Wine (those that need no POSIX interface)"
WIN_BUILD=$win_build
source tests/windows/wine_env.sh
"$wine" "$win_build/zandrel_tests.exe" --gtest_brief=1 || failed+=("unit tests")
echo "-- end-to-end suite of zandrel.exe under Wine"
bash tests/windows/e2e.sh "$win_build" "$native_build" || failed+=("end-to-end suite")
echo "-- platform layer and WinHTTP transport (smoke program)"
bash tests/windows/smoke.sh "$win_build" || failed+=("smoke program")
if [ ${#failed[@]} -ne 0 ]; then
  echo "windows: FAILED: ${failed[*]} (details above)"
  exit 1
fi
echo "windows: all passed"
