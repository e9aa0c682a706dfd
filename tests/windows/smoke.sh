#!/usr/bin/env bash
# Cross-builds the Windows smoke program and runs it under Wine (in the
# build folder given as the first argument, else build-win): UTF-8 on
# redirected and console streams, argument conversion, environment, clock,
# started programs, the self-update's swap of a running executable, the
# WinHTTP transport against loopback servers, and the desktop-start test.
# The file operations are checked by the unit tests (env_contract_test.cpp).
# Also checks that zandrel.exe links statically (no DLL beyond Windows' own).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-$root/build-win}

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
fi
cmake --build "$build" -j2 --target zandrel zandrel_smoke >/dev/null

WIN_BUILD=$build
source "$root/tests/windows/wine_env.sh"
source "$root/tests/lib/checks.sh"

work=$(mktemp -d "$build/smoke.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

smoke() { "$wine" "$build/zandrel_smoke.exe" "$@"; }
hex() { od -An -tx1 | tr -s ' \n' ' ' | sed -e 's/^ //' -e 's/ $//'; }

echo "== static linking"
imports=$(x86_64-w64-mingw32-objdump -p "$build/zandrel.exe" "$build/zandrel_smoke.exe" |
          sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
if grep -qE 'libstdc|libgcc|winpthread|libssp' <<<"$imports"; then
  fail "only system DLLs are imported: $imports"
else
  pass "only system DLLs are imported: $imports"
fi

echo "== standard streams"
smoke arrow >"$work/out" 2>"$work/err"
expect "redirected stdout carries the UTF-8 bytes" "e2 86 92 0a" "$(hex <"$work/out")"
expect "redirected stderr carries the UTF-8 bytes" "terminal=0 err→" "$(cat "$work/err")"
smoke split >"$work/out" 2>"$work/err"
expect "a character split over writes, redirected stdout" "→|" "$(cat "$work/out")"
expect "a character split over writes, redirected stderr" "→|" "$(cat "$work/err")"
if command -v script >/dev/null; then
  # Under a pseudo-terminal Wine gives the program a console.
  strip_escapes() { sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r//g'; }
  console=$(script -qc "'$wine' '$build/zandrel_smoke.exe' arrow" /dev/null | strip_escapes)
  expect "console output through WriteConsoleW" "→
terminal=1 err→" "$console"
  console=$(script -qc "'$wine' '$build/zandrel_smoke.exe' split 2>/dev/null" /dev/null | strip_escapes)
  expect "a character split over console writes" "→|" "$console"
fi

echo "== arguments and environment"
args=$(smoke args "→ü" "a b" "" 'x"y' 'C:\dir with space\' | hex)
expect "UTF-8 arguments round trip" \
  "$(printf '%s\n' "→ü" "a b" "" 'x"y' 'C:\dir with space\' | hex)" "$args"
env_out=$(ZANDREL_EMPTY= ZANDREL_SET="wert→" smoke env ZANDREL_EMPTY ZANDREL_SET ZANDREL_NONE)
expect "environment: empty, set, unset" "ZANDREL_EMPTY=set:
ZANDREL_SET=set:wert→
ZANDREL_NONE=unset" "$(grep ^ZANDREL <<<"$env_out")"
# Wine sets USERPROFILE and APPDATA itself for a program started from Unix;
# a Windows parent (cmd here) passes its own.
home=$(cd "$build" && "$wine" cmd /c 'set USERPROFILE=C:\users\somebody&& zandrel_smoke.exe env' |
       sed -n 's/^home=//p')
expect "home folder is USERPROFILE" 'C:\users\somebody' "$home"

echo "== clock"
for zone in Europe/Berlin Asia/Kolkata America/New_York UTC; do
  offset=$(TZ=$zone smoke now | sed -n 's/.* offset=//p')
  want=$(TZ=$zone date +%z)
  sign=1; [ "${want:0:1}" == "-" ] && sign=-1
  expect "local offset in $zone" "$((sign * (10#${want:1:2} * 3600 + 10#${want:3:2} * 60)))" "$offset"
done

echo "== started programs"
mkdir -p "$work/run"
if smoke run "$(winpath "$work/run")" >"$work/run.log"; then pass "started programs"; else fail "started programs"; fi
grep -v '^ok' "$work/run.log" || true
mkdir -p "$work/real" "$work/links"
cp "$build/zandrel_smoke.exe" "$work/real/smoke.exe"
ln -s ../real/smoke.exe "$work/links/via-link.exe"
resolved=$("$wine" "$work/links/via-link.exe" exe | sed -n 's/^resolved=//p')
expect "links to the executable are resolved" "$(winpath "$work/real/smoke.exe")" "$resolved"

echo "== swap of the running executable"
mkdir -p "$work/swap"
cp "$build/zandrel_smoke.exe" "$work/swap/app.exe"
if "$wine" "$work/swap/app.exe" self-swap >"$work/swap.log"; then pass "swap"; else fail "swap"; fi
grep -v '^ok' "$work/swap.log" || true
expect "the swapped executable runs" "desktop=false" "$("$wine" "$work/swap/app.exe" desktop)"

echo "== desktop-start test"
expect "started from a shell" "desktop=false" "$(smoke desktop)"
expect "started by another program" "desktop=false" \
  "$(smoke spawn zandrel_smoke.exe desktop)"
mkdir -p "$work/parent"
cp "$build/zandrel_smoke.exe" "$work/parent/explorer.exe"
cp "$build/zandrel_smoke.exe" "$work/parent/Explorer.EXE"
expect "started by explorer.exe" "desktop=true" \
  "$(cd "$build" && "$wine" "$work/parent/explorer.exe" spawn zandrel_smoke.exe desktop)"
expect "the name must match exactly" "desktop=false" \
  "$(cd "$build" && "$wine" "$work/parent/Explorer.EXE" spawn zandrel_smoke.exe desktop)"
status=0
(cd "$build" && "$wine" "$work/parent/explorer.exe" spawn zandrel_smoke.exe desktop-check \
  >"$work/out" 2>"$work/err") || status=$?
expect "desktop start: exit status" "1" "$status"
expect "desktop start: message on stderr" \
  "$(printf 'This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n' | hex)" \
  "$(hex <"$work/err")"
expect "desktop start: no command runs" "" "$(cat "$work/out")"

echo "== WinHTTP transport"
# The loopback test server of the Windows suites is written in Python.
if command -v python3 >/dev/null; then
  start_server() {  # output file, arguments...
    local out=$1; shift
    python3 "$root/tests/windows/test_server.py" "$@" >"$out" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
    head -1 "$out"
  }
  port=$(start_server "$work/http.port")
  if smoke http "http://127.0.0.1:$port" >"$work/http.log"; then pass "http suite"; else fail "http suite"; fi
  cat "$work/http.log"

  echo "== whole-exchange time limits of zandrel.exe against a head that trickles in"
  # How long the next client stayed with the trickling head, as the server
  # saw it: Wine's start-up time is not part of it.
  trickled() {  # COMMAND...: runs it (stderr in $work/timed.err); prints the seconds
    local seen
    seen=$(grep -c '^trickled ' "$work/http.port")
    "$@" >/dev/null 2>"$work/timed.err" || true
    for _ in $(seq 30); do
      [ "$(grep -c '^trickled ' "$work/http.port")" -gt "$seen" ] && break
      sleep 0.1
    done
    grep '^trickled ' "$work/http.port" | sed -n "$((seen + 1))p" | cut -d' ' -f2
  }
  within() { awk -v s="$1" -v low="$2" -v high="$3" 'BEGIN { exit !(s != "" && s >= low && s <= high) }'; }
  # The smoke program's own trickle (above) is over once it has ended.
  for _ in $(seq 30); do grep -q '^trickled ' "$work/http.port" && break; sleep 0.1; done
  exe=$build/zandrel.exe
  proxy="http://127.0.0.1:$port"
  # The download server (http://downloads.zandrel.test in the suite's build)
  # is reached through the proxy, which trickles the head of its answer.
  seconds=$(export HTTP_PROXY=$proxy; trickled "$wine" "$exe" update)
  if grep -q 'development builds' "$work/timed.err"; then
    echo "  update check: skipped, $exe is a development build"
  else
    expect "update's query ends with the time limit" "Checking for updates...
Error: checking for updates: Get \"http://downloads.zandrel.test/latest-version\": time limit exceeded" \
      "$(cat "$work/timed.err")"
    if within "$seconds" 1.5 3.0; then
      pass "update's query gives up after about 2 s ($seconds s)"
    else
      fail "update's query gives up after about 2 s: [$seconds] s"
    fi
    # A missing required flag ends the command right after the check.
    mkdir -p "$work/appdata"
    seconds=$(unset CI NO_UPDATE_CHECK; export HTTP_PROXY=$proxy
              trickled "$wine" cmd /c "set APPDATA=$(winpath "$work/appdata")&& $(winpath "$exe") tasks create")
    expect "the command goes on after the update check" \
      'Error: required flag(s) "description", "product-id", "title" not set' "$(cat "$work/timed.err")"
    if within "$seconds" 1.5 3.0; then
      pass "the update check gives up after about 2 s ($seconds s)"
    else
      fail "the update check gives up after about 2 s: [$seconds] s"
    fi
  fi
  seconds=$(NO_UPDATE_CHECK=true trickled "$wine" "$exe" tasks list --api-key k \
            --base-url "http://127.0.0.1:$port/trickle-head")
  expect "a resource command ends with the time limit" \
    "Error: request failed: Get \"http://127.0.0.1:$port/trickle-head/api/v1/tasks\": time limit exceeded" \
    "$(cat "$work/timed.err")"
  if within "$seconds" 29.5 31.0; then
    pass "a resource command gives up after about 30 s ($seconds s)"
  else
    fail "a resource command gives up after about 30 s: [$seconds] s"
  fi
  if command -v openssl >/dev/null; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tls.key" -out "$work/tls.crt" -days 2 \
      -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
    tls_port=$(start_server "$work/https.port" --tls "$work/tls.crt" "$work/tls.key")
    if smoke https "https://127.0.0.1:$tls_port/hello" >"$work/https.log"; then
      pass "https with an untrusted certificate"
    else
      fail "https with an untrusted certificate"
    fi
    cat "$work/https.log"
  fi
else
  echo "skipped: python3 is not installed"
fi

finish "windows smoke"
