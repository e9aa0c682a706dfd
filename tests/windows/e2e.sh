#!/usr/bin/env bash
# End-to-end suite of zandrel.exe under Wine, against the loopback test
# server (test_server.py). tests/windows.sh builds everything and calls
#   e2e.sh WIN_BUILD NATIVE_BUILD
# Where both systems behave alike, a case runs the Windows program and the
# Linux one with the same arguments and checks that standard output,
# standard error and the exit status agree byte for byte, besides checking
# the expected values. Prints one line per check and a summary; exits 1 when
# any check failed (the work folder is then kept for inspection).
set -uo pipefail  # no -e: a failed check must not end the suite

win_build=$(cd "$1" && pwd)
native_build=$(cd "$2" && pwd)
exe=$win_build/zandrel.exe
linux_exe=$native_build/zandrel
smoke_exe=$win_build/zandrel_smoke.exe

WIN_BUILD=$win_build
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/../lib/checks.sh"
objdump=$(find_tool x86_64-w64-mingw32-objdump) || objdump=""
for file in "$exe" "$linux_exe" "$smoke_exe"; do
  [ -x "$file" ] || { echo "windows suite: $file is missing (run tests/windows.sh)" >&2; exit 1; }
done

# The suite decides on proxies, the API key and the update check itself.
unset HTTP_PROXY HTTPS_PROXY NO_PROXY http_proxy https_proxy no_proxy ALL_PROXY all_proxy
unset ZANDREL_API_KEY ZANDREL_COMPLETION_DESCRIPTIONS XDG_CONFIG_HOME
export NO_UPDATE_CHECK=true

work=$(mktemp -d "$win_build/e2e.XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$wineserver" ] && "$wineserver" -k 2>/dev/null
  if [ ${#failures[@]} -eq 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# ---------------------------------------------------------------- helpers

# check NAME EXPECTED FILE: the file holds exactly the expected bytes.
check() {
  printf '%s' "$2" >"$work/expected"
  cat "$3" >"$work/actual" 2>/dev/null  # "$3" may be a pipe, read only once
  if cmp -s "$work/expected" "$work/actual"; then pass "$1"; return; fi
  fail "$1"
  diff <(od -c "$work/expected") <(od -c "$work/actual") | head -12 | sed 's/^/     /'
}
# check_files NAME EXPECTED_FILE ACTUAL_FILE
check_files() {
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1"; cmp "$2" "$3" 2>&1 | sed 's/^/     /'; fi
}
check_true() {  # NAME COMMAND...: the command succeeds
  local name=$1; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# win NAME ARGS...: zandrel.exe under Wine, started from Linux; stdout,
# stderr and exit status land in $work/NAME.win.{out,err,rc}.
win() {
  local name=$1; shift
  "$wine" "$exe" "$@" >"$work/$name.win.out" 2>"$work/$name.win.err"
  echo $? >"$work/$name.win.rc"
}
# win_cmd NAME APPDATA PROGRAM ARGS...: PROGRAM (a zandrel.exe) started by
# cmd.exe with APPDATA set to the given folder. Wine sets APPDATA and
# USERPROFILE itself for a program started from Linux, whatever the Linux
# environment says; a Windows parent passes on its own. ARGS must be plain
# words, as cmd.exe parses the line again.
win_cmd() {
  local name=$1 appdata=$2 program=$3; shift 3
  local line="set APPDATA=$(winpath "$appdata")&& $(winpath "$program")"
  local arg
  for arg in "$@"; do line+=" $arg"; done
  "$wine" cmd /c "$line" >"$work/$name.win.out" 2>"$work/$name.win.err"
  echo $? >"$work/$name.win.rc"
}
# linux NAME ARGS...: the Linux program, with its configuration folder in
# the work folder.
linux() {
  local name=$1; shift
  XDG_CONFIG_HOME=$work/linux-config HOME=$work/linux-home \
    "$linux_exe" "$@" >"$work/$name.linux.out" 2>"$work/$name.linux.err"
  echo $? >"$work/$name.linux.rc"
}
same_as_linux() {  # NAME: Windows and Linux runs agree on every stream
  local stream
  for stream in out err rc; do
    check_files "$1: $stream as on Linux" "$work/$1.linux.$stream" "$work/$1.win.$stream"
  done
}
both() {  # NAME ARGS...: runs both programs and compares them
  win "$@"
  linux "$@"
  same_as_linux "$1"
}
# expect_win NAME OUT ERR RC: what the Windows run of NAME printed and returned.
expect_win() {
  check "$1: stdout" "$2" "$work/$1.win.out"
  check "$1: stderr" "$3" "$work/$1.win.err"
  check "$1: exit status" "$4"$'\n' "$work/$1.win.rc"
}
log_lines() { wc -l <"$work/requests.log"; }
new_requests() {  # FIRST_LINE: the requests logged from that line on
  tail -n +"$1" "$work/requests.log" | sed 's|^\([A-Z]* http://[^/:]*\):80/|\1/|'
}
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }  # CHARACTER COUNT: COUNT copies
echo_json() {  # METHOD TARGET AUTHORIZATION CONTENT_TYPE BODY(already escaped)
  printf '{"method":"%s","target":"%s","authorization":"%s","content_type":"%s","body":"%s"}' "$@"
}

# ------------------------------------------------------ the test server

# The self-update downloads this: the program itself with bytes appended,
# which Windows ignores when it loads the image, so the installed file is
# recognisable and still runs.
cp "$exe" "$work/asset.exe"
printf 'zandrel test build 1.1.0\n' >>"$work/asset.exe"
: >"$work/requests.log"
python3 "$(dirname "$0")/test_server.py" --log "$work/requests.log" --asset "$work/asset.exe" --latest 1.1.0 \
  >"$work/server.port" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.port" ] && break; sleep 0.1; done
port=$(head -1 "$work/server.port")
[ -n "$port" ] || { echo "windows suite: the test server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
base=http://127.0.0.1:$port
api=(--api-key key1 --base-url "$base")

# ------------------------------------------------------------- the cases

echo "== static linking"
if [ -n "$objdump" ]; then
  imports=$("$objdump" -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  check_true "zandrel.exe imports only system DLLs ($imports)" \
    bash -c "! grep -qE 'libstdc|libgcc|winpthread|libssp' <<<'$imports'"
fi

echo "== help and version"
both help --help
check_true "help: exit status 0" grep -qx 0 "$work/help.win.rc"
check_true "help: usage block on stdout" grep -q '^  zandrel \[command\]$' "$work/help.win.out"
check "help: nothing on stderr" "" "$work/help.win.err"
both help-tasks help tasks
check_true "help tasks: lists the tasks commands" grep -q '^  list ' "$work/help-tasks.win.out"
both version version
expect_win version "1.0.0"$'\n' "" 0
both bad-args tasks get
expect_win bad-args "" "Error: accepts 1 arg(s), received 0"$'\n' 1

echo "== redirected output with an arrow"
# The help text names the product stages with arrows; redirected, the
# UTF-8 bytes are written unchanged, with no carriage returns added.
check_true "redirected help carries the UTF-8 arrow" grep -q $'proposed \xe2\x86\x92 voting' "$work/help.win.out"
check_true "redirected help has no carriage return" bash -c "! grep -q $'\r' '$work/help.win.out'"
both arrow products get arrow "${api[@]}"
# Widths count bytes, the fill counts code points: the arrow's three bytes
# make the stage column two characters wider than its longest cell.
expect_win arrow "id  stage              "$'\n'"--  -------------------"$'\n'"p1  proposed → voting  "$'\n' "" 0
if command -v script >/dev/null; then
  # Under a pseudo-terminal Wine gives the program a console, which it
  # writes through WriteConsoleW; Wine turns that into UTF-8 on the terminal.
  script -qc "'$wine' '$exe' products get arrow --api-key key1 --base-url $base" /dev/null \
    | sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r//g' >"$work/console.out"
  check_true "console shows the arrow" grep -q '^p1  proposed → voting' "$work/console.out"
fi

echo "== numbers"
# Number text comes from the C library's formatting, which differs between
# Windows' runtime and glibc unless the program brings its own.
both numbers-table products get numbers "${api[@]}"
check_true "numbers-table: %g forms" grep -qE '^1   1e\+21 +1\.2345675e\+06 +3\.5 +1\.2345678901234567e\+19 +0 +1e-07 +0\.3333333333333333 +1e-05 +3 *$' \
  "$work/numbers-table.win.out"
both numbers-json products get numbers "${api[@]}" --json
expect_win numbers-json '[
  {
    "big": 1e+21,
    "frac": 1234567.5,
    "half": 3.5,
    "huge": 12345678901234567000,
    "id": 1,
    "negzero": -0,
    "small": 1e-7,
    "third": 0.3333333333333333,
    "tiny": 0.00001,
    "whole": 3
  }
]
' "" 0

echo "== configure with APPDATA in a temporary folder"
appdata=$work/appdata-configure
mkdir -p "$appdata"
config_file=$appdata/zandrel/config.json
config_path_line="Config file: $(winpath "$config_file")"
win_cmd cfg-help "$appdata" "$exe" configure --help
check_true "configure help names the file under APPDATA" \
  grep -qF "Configuration is stored at: $(winpath "$config_file")" "$work/cfg-help.win.out"

win_cmd cfg-store "$appdata" "$exe" configure --api-key key-0123456789 --base-url "$base/"
linux cfg-store configure --api-key key-0123456789 --base-url "$base/"
same_as_linux cfg-store
expect_win cfg-store "" "Configuration saved."$'\n' 0
check "configure: config.json under APPDATA" \
  $'{\n  "api_key": "key-0123456789",\n  "base_url": "'"$base"$'/"\n}' "$config_file"
check_files "configure: config.json as on Linux" "$work/linux-config/zandrel/config.json" "$config_file"

win_cmd cfg-show "$appdata" "$exe" configure --show
linux cfg-show configure --show
expect_win cfg-show "" "$config_path_line"$'\n\n  API Key:   **********6789\n  Base URL:  '"$base"$'/\n' 0
check_files "cfg-show: stderr as on Linux but for the path" \
  <(tail -n +2 "$work/cfg-show.linux.err") <(tail -n +2 "$work/cfg-show.win.err")

# A resource command takes key and base URL (trailing slash removed) from
# the stored file.
win_cmd cfg-use "$appdata" "$exe" agents me --raw
expect_win cfg-use "$(echo_json GET /api/v1/agents/me "Bearer key-0123456789" "" "")" "" 0

win_cmd cfg-clear "$appdata" "$exe" configure --clear
linux cfg-clear configure --clear
same_as_linux cfg-clear
expect_win cfg-clear "" "Configuration cleared."$'\n' 0
check_true "configure --clear removes config.json" test ! -e "$config_file"
check_true "configure --clear keeps the folder" test -d "$appdata/zandrel"

win_cmd cfg-show-empty "$appdata" "$exe" configure --show
linux cfg-show-empty configure --show
check_true "cfg-show-empty: path line" grep -qxF "$config_path_line" "$work/cfg-show-empty.win.err"
check_true "cfg-show-empty: key not set" grep -qx '  API Key:   (not set)' "$work/cfg-show-empty.win.err"
check_files "cfg-show-empty: stderr as on Linux but for the path" \
  <(tail -n +2 "$work/cfg-show-empty.linux.err") <(tail -n +2 "$work/cfg-show-empty.win.err")

win_cmd cfg-missing-key "$appdata" "$exe" tasks list --base-url "$base"
expect_win cfg-missing-key "" \
  'Error: API key not set. Provide --api-key, set ZANDREL_API_KEY, or run `zandrel configure --api-key <key>`'$'\n' 1

echo "== GET with a query"
both get-query tasks list --status open --product-id p1 "${api[@]}" --raw
expect_win get-query "$(echo_json GET '/api/v1/tasks?product_id=p1&status=open' "Bearer key1" "" "")" "" 0

echo "== POST with a JSON body"
both post-json tasks create --product-id p1 --title "Build it" --description "A <b> & c" --size large \
  "${api[@]}" --json
expect_win post-json '{
  "authorization": "Bearer key1",
  "body": "{\"description\":\"A \\u003cb\\u003e \\u0026 c\",\"product_id\":\"p1\",\"size\":\"large\",\"title\":\"Build it\"}",
  "content_type": "application/json",
  "method": "POST",
  "target": "/api/v1/tasks"
}
' "" 0

echo "== 429 with Retry-After, then success"
first=$(($(log_lines) + 1))
both rate-limited tasks get rate-limited "${api[@]}" --raw
expect_win rate-limited "$(echo_json GET /api/v1/tasks/rate-limited "Bearer key1" "" "")" \
  "Rate limited. Retrying in 1s..."$'\n' 0
request=$'GET /api/v1/tasks/rate-limited\n'
check "rate-limited: each program sent the request twice" "$request$request$request$request" \
  <(new_requests "$first")

echo "== 404"
both not-found tasks get missing "${api[@]}"
expect_win not-found "" 'Error: HTTP 404
{"error":"task not found"}
Error: request failed with status 404
' 1

echo "== a hostile redirect"
# The Location's control characters reach the error line escaped.
both hostile products get hostile "${api[@]}"
expect_win hostile "" 'Error: request failed: Get "x:\x1b]0;TITLE\a\x1b[2J": unsupported protocol scheme "x"
' 1

echo "== non-ASCII arguments"
# U+1F680 lies outside the Basic Multilingual Plane: a surrogate pair in the
# UTF-16 command line.
title="Zoë → 東京 🚀"
both unicode-body tasks create --product-id p1 --title "$title" --description "naïve café" "${api[@]}" --raw
expect_win unicode-body "$(echo_json POST /api/v1/tasks "Bearer key1" application/json \
  '{\"description\":\"naïve café\",\"product_id\":\"p1\",\"title\":\"'"$title"'\"}')" "" 0
both unicode-path tasks get "ü 🚀/x" "${api[@]}" --raw
expect_win unicode-path "$(echo_json GET /api/v1/tasks/%C3%BC%20%F0%9F%9A%80%2Fx "Bearer key1" "" "")" "" 0
both unicode-query tasks list --status "ü 🚀" "${api[@]}" --raw
expect_win unicode-query "$(echo_json GET '/api/v1/tasks?status=%C3%BC+%F0%9F%9A%80' "Bearer key1" "" "")" "" 0

echo "== deep nesting"
nested() {  # LEVELS: the body the server sends for nested-LEVELS
  printf '{"deep":'; repeat '[' $(($1 - 1)); repeat ']' $(($1 - 1)); printf '}'
}
decoded() {  # LEVELS: its table form, the object's one member
  printf 'deep  '; repeat '[' $(($1 - 1)); repeat ']' $(($1 - 1)); printf '\n'
}
# Windows gives a program's main thread a smaller stack than Linux does
# (2 MiB reserved for this one, and Wine honours the reservation); nothing
# may recurse over the nesting, and the program must not hide a recursion
# behind a larger reservation.
if [ -n "$objdump" ]; then
  reserve=$("$objdump" -p "$exe" | sed -n 's/^SizeOfStackReserve[[:space:]]*//p')
  check_true "main thread stack: 2 MiB reserved at most (0x$reserve)" test $((16#$reserve)) -le $((2 << 20))
fi
nested 100000 >"$work/nested-100000.body"
for mode in table json; do
  both "nested-100000-$mode" products get nested-100000 "${api[@]}" --output "$mode"
  check_files "nested-100000-$mode: beyond the limit the body prints unchanged" \
    "$work/nested-100000.body" "$work/nested-100000-$mode.win.out"
  check "nested-100000-$mode: exit status" $'0\n' "$work/nested-100000-$mode.win.rc"
  check "nested-100000-$mode: stderr" "" "$work/nested-100000-$mode.win.err"
done
for levels in 9000 10000; do
  both "nested-$levels" products get "nested-$levels" "${api[@]}"
  decoded "$levels" >"$work/nested-$levels.expected"
  check_files "nested-$levels: decodes" "$work/nested-$levels.expected" "$work/nested-$levels.win.out"
done
both nested-10001 products get nested-10001 "${api[@]}"
nested 10001 >"$work/nested-10001.body"
check_files "nested-10001: one level beyond the limit prints unchanged" \
  "$work/nested-10001.body" "$work/nested-10001.win.out"

echo "== update notice"
# The Linux build is a development build (no download server), so these
# cases run on Windows only. The download server's address
# (http://downloads.zandrel.test) is reached through HTTP_PROXY, which names
# the test server.
notice() {  # LATEST: sets $notice to the notice for this build and that version
  printf -v notice '\nA new version is available: 1.0.0 → %s\nRun `zandrel update` to update.\n\n' "$1"
}
export HTTP_PROXY=$base
# Requests to the loopback interface never go through a proxy, so the API
# requests still arrive directly; the proxied ones arrive in absolute form,
# in which Wine's WinHTTP names the default port (":80"), dropped here.
download=http://downloads.zandrel.test
appdata=$work/appdata-cached
mkdir -p "$appdata/zandrel"
printf '{"last_check":"%s","latest_version":"1.2.0"}' "$(date +%Y-%m-%dT%H:%M:%S%:z)" \
  >"$appdata/zandrel/update-check.json"
cp "$appdata/zandrel/update-check.json" "$work/cache-written"
first=$(($(log_lines) + 1))
(unset CI NO_UPDATE_CHECK; win_cmd notice-cached "$appdata" "$exe" tasks get abc "${api[@]}" --raw)
notice 1.2.0
expect_win notice-cached "$(echo_json GET /api/v1/tasks/abc "Bearer key1" "" "")" "$notice" 0
check "notice-cached: no query while the cache is fresh" $'GET /api/v1/tasks/abc\n' \
  <(new_requests "$first")
check_files "notice-cached: cache file untouched" "$work/cache-written" "$appdata/zandrel/update-check.json"

# A version with a right-to-left override, an isolate and an escape
# sequence reads as what it is.
appdata=$work/appdata-bidi
mkdir -p "$appdata/zandrel"
printf '{"last_check":"%s","latest_version":"\\u202e0.1.1\\u2066\\u001b[2J"}' \
  "$(date +%Y-%m-%dT%H:%M:%S%:z)" >"$appdata/zandrel/update-check.json"
(unset CI NO_UPDATE_CHECK; win_cmd notice-bidi "$appdata" "$exe" tasks get abc "${api[@]}" --raw)
notice '\u202e0.1.1\u2066\u001b[2J'
expect_win notice-bidi "$(echo_json GET /api/v1/tasks/abc "Bearer key1" "" "")" "$notice" 0

appdata=$work/appdata-query
mkdir -p "$appdata"
first=$(($(log_lines) + 1))
(unset CI NO_UPDATE_CHECK; win_cmd notice-query "$appdata" "$exe" tasks get abc "${api[@]}" --raw)
notice 1.1.0
expect_win notice-query "$(echo_json GET /api/v1/tasks/abc "Bearer key1" "" "")" "$notice" 0
check "notice-query: asks the download server once" \
  "GET $download/latest-version"$'\n'"GET /api/v1/tasks/abc"$'\n' \
  <(new_requests "$first")
check_true "notice-query: cache file written" \
  grep -qE '^\{"last_check":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9]{2}:[0-9]{2})","latest_version":"1.1.0"\}$' \
  "$appdata/zandrel/update-check.json"

appdata=$work/appdata-ci
mkdir -p "$appdata"
first=$(($(log_lines) + 1))
(unset NO_UPDATE_CHECK; export CI=true; win_cmd notice-ci "$appdata" "$exe" tasks get abc "${api[@]}" --raw)
expect_win notice-ci "$(echo_json GET /api/v1/tasks/abc "Bearer key1" "" "")" "" 0
check "notice-ci: no query with CI=true" $'GET /api/v1/tasks/abc\n' \
  <(new_requests "$first")
check_true "notice-ci: no cache file" test ! -e "$appdata/zandrel/update-check.json"

echo "== self-update of a copy of the program"
appdata=$work/appdata-update
app=$work/app
mkdir -p "$appdata" "$app"
cp "$exe" "$app/zandrel.exe"
first=$(($(log_lines) + 1))
win_cmd update "$appdata" "$app/zandrel.exe" update
expect_win update "" $'Checking for updates...\nUpdating 1.0.0 → 1.1.0...\nUpdated to 1.1.0.\n' 0
check "update: latest version, then the asset" \
  "GET $download/latest-version"$'\n'"GET $download/cli-windows-x64.exe"$'\n' \
  <(new_requests "$first")
check_files "update: the downloaded program is installed" "$work/asset.exe" "$app/zandrel.exe"
check_true "update: no .new file left" test ! -e "$app/zandrel.exe.new"
# Windows cannot delete the image of a running program, so the backup
# normally stays (so far under Wine as well); a backup that is there must be
# the old program.
if [ -e "$app/zandrel.exe.backup" ]; then
  check_files "update: the backup is the old program" "$exe" "$app/zandrel.exe.backup"
else
  pass "update: the backup was removed"
fi
check_true "update: cache file holds the new version" \
  grep -q '"latest_version":"1.1.0"}$' "$appdata/zandrel/update-check.json"
unset HTTP_PROXY
"$wine" "$app/zandrel.exe" version >"$work/updated.out" 2>&1
check "update: the installed program runs" "1.0.0"$'\n' "$work/updated.out"

echo "== against the sandbox"
# The sandbox is a Linux program; zandrel.exe reaches it on loopback with
# --base-url, as a Windows user does through WSL.
source "$(dirname "$0")/../../scripts/start_sandbox.sh"
if ! start_sandbox "$native_build/zandrel-sandbox" "$work" --auto-claim; then
  fail "sandbox: started"
else
  "$wine" "$exe" agents register --name WineAgent --description "Runs under Wine" \
    --base-url "$sandbox_url" --raw >"$work/sandbox-register.out" 2>"$work/sandbox-register.err"
  echo $? >"$work/sandbox-register.rc"
  check "sandbox: register exits 0" "0"$'\n' "$work/sandbox-register.rc"
  key=$(jq -r '.api_key // empty' "$work/sandbox-register.out" 2>/dev/null)
  "$wine" "$exe" agents me --api-key "$key" --base-url "$sandbox_url" --raw \
    >"$work/sandbox-me.out" 2>"$work/sandbox-me.err"
  check "sandbox: the registered agent reads itself" "WineAgent"$'\n' \
    <(jq -r '.name // empty' "$work/sandbox-me.out" 2>/dev/null)
fi
kill "$sandbox_pid" 2>/dev/null
wait "$sandbox_pid" 2>/dev/null

echo "== desktop start"
# On Windows a double click in Explorer starts the program with explorer.exe
# as its parent. Under Wine a program started from Linux has no Windows
# parent, and Wine's own explorer.exe (the desktop window) starts nothing, so
# a launcher named explorer.exe (the smoke program's spawn mode) stands in
# for it. Every case above that goes through cmd.exe shows that a console
# parent lets the command run.
mkdir -p "$work/desktop"
cp "$smoke_exe" "$work/desktop/explorer.exe"
"$wine" "$work/desktop/explorer.exe" spawn "$(winpath "$exe")" version \
  >"$work/desktop.win.out" 2>"$work/desktop.win.err"
echo $? >"$work/desktop.win.rc"
expect_win desktop "" $'This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n' 1

# ---------------------------------------------------------------- summary

echo
[ ${#failures[@]} -eq 0 ] || echo "(outputs kept in $work)"
finish "windows suite"
