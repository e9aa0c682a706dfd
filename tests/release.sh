#!/usr/bin/env bash
# A release, and self-update from one release to the next, end to end:
#   - scripts/release.sh refuses bad input with exit status 2 before building;
#   - it releases 1.1.0 into a temporary folder, with the download URL of a
#     loopback server that serves that folder, and refuses to overwrite the
#     folder without --force;
#   - a 1.0.0 build of the same sources with the same URL, installed into a
#     temporary folder, shows the update notice "1.0.0 → 1.1.0"; `update`
#     installs the released program (its sha256 is the one in SHA256SUMS and
#     `version` prints 1.1.0); a second `update` says it is up to date. The
#     same with zandrel.exe under Wine.
# The release builds in build-release/ (see scripts/release.sh); the 1.0.0
# programs are linked from the libraries built there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$(mktemp -d)
server_pid=""
wineserver=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$wineserver" ] || "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failures=()
pass() { passed=$((passed + 1)); }
fail() { failures+=("$1"); echo "FAIL $1"; [ $# -lt 2 ] || printf '%s\n' "$2" | head -20 | sed 's/^/     /'; }
# expect NAME EXPECTED ACTUAL
expect() { if [ "$2" = "$3" ]; then pass; else fail "$1" "expected: $2"$'\n'"actual:   $3"; fi; }

# The runs below decide on the update check and proxies themselves.
unset CI NO_UPDATE_CHECK ZANDREL_API_KEY HTTP_PROXY HTTPS_PROXY NO_PROXY http_proxy https_proxy no_proxy

echo "-- scripts/release.sh refuses bad input before building"
while IFS='|' read -r version url message; do
  status=0
  output=$(bash scripts/release.sh --output "$work/refused" "$version" "$url" 2>&1 >/dev/null) || status=$?
  expect "release.sh '$version' '$url' exits with status 2" 2 "$status"
  expect "release.sh '$version' '$url' says why" "release: $message" "$output"
done <<'CASES'
|http://127.0.0.1:1|the version is empty
1.1/0|http://127.0.0.1:1|the version "1.1/0" contains a slash
1.1 0|http://127.0.0.1:1|the version "1.1 0" contains a space
1.1.0|ftp://127.0.0.1:1|the download URL "ftp://127.0.0.1:1" is not an http:// or https:// URL
1.1.0|http://127.0.0.1:1/|the download URL "http://127.0.0.1:1/" ends with a slash; the program appends /latest-version itself
1.1.0|__DOWNLOAD_BASE_URL__|the download URL "__DOWNLOAD_BASE_URL__" is the unfilled placeholder of a development build
CASES
[ ! -e "$work/refused" ] || fail "refused input writes no release folder"

echo "-- a loopback download server for the release folder"
mkdir -p "$work/dist"
python3 -u - "$work/dist" >"$work/server.out" 2>"$work/server.err" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1])
server.serve_forever()
PY
server_pid=$!
port=""
for _ in $(seq 100); do
  read -r port <"$work/server.out" 2>/dev/null && [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "release test: the loopback server did not start: $(cat "$work/server.err")" >&2; exit 1; }
url=http://127.0.0.1:$port/1.1.0

echo "-- bash scripts/release.sh 1.1.0 $url"
started=$SECONDS
bash scripts/release.sh --output "$work/dist" 1.1.0 "$url" >"$work/release.out" 2>"$work/release.err" ||
  { cat "$work/release.err" >&2; exit 1; }
echo "   (release build: $((SECONDS - started)) s)"
dist=$work/dist/1.1.0
expect "the release folder holds what the download server serves" \
  "SHA256SUMS cli-linux-x64 cli-windows-x64.exe latest-version scoop winget zandrel-1.1.0-linux-x64.tar.gz zandrel-1.1.0-windows-x64-setup.exe zandrel-1.1.0-windows-x64.zip zandrel_1.1.0_amd64.deb" \
  "$(ls "$dist" | LC_ALL=C sort | paste -sd ' ')"
expect "latest-version answers the new version" '{"version":"1.1.0"}' "$(curl -sS --noproxy '*' "$url/latest-version")"
expect "SHA256SUMS covers every file" "OK OK OK OK OK OK OK OK OK OK OK" \
  "$(cd "$dist" && sha256sum -c SHA256SUMS 2>&1 | sed 's/.*: //' | paste -sd ' ')"
expect "the zip holds zandrel.exe, zandrel.ps1 and README.txt" \
  "README.txt zandrel.exe zandrel.ps1" \
  "$(python3 -c 'import sys, zipfile; print(" ".join(sorted(n.split("/")[-1] for n in zipfile.ZipFile(sys.argv[1]).namelist())))' \
     "$dist/zandrel-1.1.0-windows-x64.zip")"
status=0
output=$(bash scripts/release.sh --output "$work/dist" 1.1.0 "$url" 2>&1 >/dev/null) || status=$?
expect "an existing release folder is kept without --force" \
  "2 release: $work/dist/1.1.0 exists already; give --force to replace it" "$status $output"
echo stale >"$dist/stale-file"
if bash scripts/release.sh --force --output "$work/dist" 1.1.0 "$url" >/dev/null 2>"$work/release.err"; then
  expect "--force replaces the release folder" "" "$(ls "$dist" | grep stale || true)"
else
  fail "release.sh --force" "$(cat "$work/release.err")"
fi
sum_of() { sed -n "s/^\([0-9a-f]*\)  $1\$/\1/p" "$dist/SHA256SUMS"; }

# The same sources as version 1.0.0 with the same download URL, linked from
# the release's own libraries.
settings=(-std=c++20 -O2 -Isrc '-DZANDREL_VERSION="1.0.0"' "-DZANDREL_DOWNLOAD_BASE_URL=\"$url\""
          '-DZANDREL_DEFAULT_BASE_URL="http://127.0.0.1:1"' src/main.cpp src/version/version.cpp)
mkdir -p "$work/linux/bin" "$work/windows/zandrel"
g++ "${settings[@]}" build-release/linux/libzandrel_lib.a -ldl -static-libstdc++ -static-libgcc \
  -o "$work/linux/bin/zandrel"
mingw=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++)
"$mingw" "${settings[@]}" build-release/windows/libzandrel_lib.a -lwinhttp -static -municode \
  -o "$work/windows/zandrel/zandrel.exe"

# The arrow is U+2192 in UTF-8. The "." ends the compared text, so that
# trailing line feeds count.
notice=$'\nA new version is available: 1.0.0 \xe2\x86\x92 1.1.0\nRun `zandrel update` to update.\n\n.'
updating=$'Checking for updates...\nUpdating 1.0.0 \xe2\x86\x92 1.1.0...\nUpdated to 1.1.0.\n'
up_to_date=$'Checking for updates...\nAlready up to date.\n'

# self_update LABEL PROGRAM ASSET RUNNER...: the notice, update, version and
# a second update, with PROGRAM run through RUNNER (nothing, or Wine).
self_update() {
  local label=$1 program=$2 asset=$3
  shift 3
  local -a run=("$@" "$program")
  expect "$label: before the update, version prints 1.0.0" "1.0.0" "$("${run[@]}" version 2>&1)"
  expect "$label: a command shows the update notice on standard error" "$notice" \
    "$("${run[@]}" completion bash 2>&1 >/dev/null; echo .)"
  expect "$label: update installs the new release" "$updating 0" "$("${run[@]}" update 2>&1; echo " $?")"
  expect "$label: version then prints 1.1.0" "1.1.0" "$("${run[@]}" version 2>&1)"
  expect "$label: the installed file is the released $asset" "$(sum_of "$asset")" \
    "$(sha256sum "$program" | cut -d' ' -f1)"
  expect "$label: a second update says it is up to date" "$up_to_date 0" "$("${run[@]}" update 2>&1; echo " $?")"
  expect "$label: no notice after the update" "" "$("${run[@]}" completion bash 2>&1 >/dev/null)"
}

echo "-- self-update of an installed 1.0.0 (Linux)"
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$HOME"
self_update "Linux" "$work/linux/bin/zandrel" cli-linux-x64

echo "-- self-update of an installed 1.0.0 zandrel.exe (Wine)"
WIN_BUILD=$root/build-release/windows
source tests/windows/wine_env.sh
# Wine sets APPDATA itself: the update cache lives in the prefix.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/zandrel
self_update "Windows" "$work/windows/zandrel/zandrel.exe" cli-windows-x64.exe "$wine"

if [ ${#failures[@]} -ne 0 ]; then
  echo "release: $passed checks passed, ${#failures[@]} FAILED:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "release: all $passed checks passed"
