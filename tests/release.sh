#!/usr/bin/env bash
# A signed release, and self-update from one release to the next, end to end:
#   - scripts/release.sh refuses bad input (a version, a URL with a character
#     a URL may not hold, a missing or wrong signing key) with exit status 2
#     before building, and the generated settings file compiles any value,
#     accepted or not, as data;
#   - it releases 1.1.0, signed with a throw-away key made with the openssl
#     command line, into a temporary folder with the download URL of a
#     loopback server; openssl checks both signatures against the released
#     zandrel-release.pub, and the folder is not overwritten without --force;
#   - a 1.0.0 build with that key and the same URL shows the update notice
#     "1.0.0 → 1.1.0"; `update` installs the released program; a second
#     `update` says it is up to date. The same with zandrel.exe under Wine;
#   - the 1.0.0 build refuses, with the program byte-identical, no ".new"
#     left and the served program never run: one byte of the asset changed,
#     an asset longer than signed, a release signed by another key, no
#     signature, a replayed older release, an https→http redirect for the
#     asset (and zandrel.exe refuses the changed asset too);
#   - a build without keys runs the download isolated: no API key or token,
#     not the user's home, no child left behind, even under an ignored
#     SIGCHLD.
# The release builds in build-release/ (see scripts/release.sh); the 1.0.0
# programs are linked from the libraries built there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$(mktemp -d)
server_pid=""
tls_pid=""
wineserver=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$tls_pid" ] || kill "$tls_pid" 2>/dev/null || true
  [ -z "$wineserver" ] || "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source tests/lib/checks.sh

# The runs below decide on the update check and proxies themselves.
unset CI NO_UPDATE_CHECK ZANDREL_API_KEY HTTP_PROXY HTTPS_PROXY NO_PROXY http_proxy https_proxy no_proxy \
  SOURCE_DATE_EPOCH

echo "-- throw-away keys (openssl command line)"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/release.pem"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/next.pem"
openssl pkey -in "$work/next.pem" -pubout -out "$work/next.pub"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/stranger.pem"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$work/rsa.pem" 2>/dev/null
openssl ecparam -name secp384r1 -genkey -noout -out "$work/p384.pem"

echo "-- scripts/release.sh refuses bad input before building"
key=(--signing-key "$work/release.pem")
while IFS='|' read -r version url message; do
  status=0
  output=$(bash scripts/release.sh --output "$work/refused" "${key[@]}" "$version" "$url" 2>&1 >/dev/null) || status=$?
  expect "release.sh '$version' '$url' exits with status 2" 2 "$status"
  expect "release.sh '$version' '$url' says why" "release: $message" "$output"
done <<'CASES'
|http://127.0.0.1:1|the version is empty
1.1/0|http://127.0.0.1:1|the version "1.1/0" contains a slash
1.1 0|http://127.0.0.1:1|the version "1.1 0" contains a space
1.1.0|ftp://127.0.0.1:1|the download URL "ftp://127.0.0.1:1" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|http://127.0.0.1:1/|the download URL "http://127.0.0.1:1/" ends with a slash; the program appends /latest-version itself
1.1.0|__DOWNLOAD_BASE_URL__|the download URL "__DOWNLOAD_BASE_URL__" is the unfilled placeholder of a development build
1.1.0|https://x/a"+std::string(getenv("HOME"))+"|the download URL "https://x/a"+std::string(getenv("HOME"))+"" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/a\b|the download URL "https://x/a\b" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/`id`|the download URL "https://x/`id`" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/a b|the download URL "https://x/a b" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/{a}|the download URL "https://x/{a}" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/a<b>|the download URL "https://x/a<b>" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/é|the download URL "https://x/é" is not an http:// or https:// URL made of the characters a URL may hold
1.1.0|https://x/a%4|the download URL "https://x/a%4" has a % that is not followed by two hexadecimal digits
1.1.0|https://x/a%zz|the download URL "https://x/a%zz" has a % that is not followed by two hexadecimal digits
CASES
# Characters no here-document line can carry.
for url in $'https://x/a\e]0;T\ab' $'https://x/a\nb' $'https://x/a\tb'; do
  status=0
  output=$(bash scripts/release.sh --output "$work/refused" "${key[@]}" 1.1.0 "$url" 2>&1 >/dev/null) || status=$?
  expect "release.sh refuses the URL $(printf %q "$url")" "2 release: the download URL \"$url\" is not an http:// or https:// URL made of the characters a URL may hold" "$status $output"
done
while IFS='|' read -r options message; do
  status=0
  # The options are words without spaces.
  # shellcheck disable=SC2086
  output=$(bash scripts/release.sh --output "$work/refused" $options 1.1.0 http://127.0.0.1:1 2>&1 >/dev/null) || status=$?
  expect "release.sh $options exits with status 2" 2 "$status"
  expect "release.sh $options says why" "release: $message" "$(tail -1 <<<"$output")"
done <<CASES
|--signing-key is missing: a release is signed with an ECDSA P-256 private key (see README, Release keys)
--signing-key $work/none.pem|the signing key $work/none.pem does not exist
--signing-key $work/rsa.pem|the signing key $work/rsa.pem is not an ECDSA P-256 private key in PEM
--signing-key $work/p384.pem|the signing key $work/p384.pem is not an ECDSA P-256 private key in PEM
--signing-key $work/next.pub|the signing key $work/next.pub is not an ECDSA P-256 private key in PEM
--signing-key $work/release.pem --also-trust $work/rsa.pem|the key $work/rsa.pem to trust is not an ECDSA P-256 public key in PEM
--signing-key $work/release.pem --also-trust $work/none.pub|the key $work/none.pub to trust does not exist
CASES
[ ! -e "$work/refused" ] || fail "refused input writes no release folder"

echo "-- the generated settings file holds any value as data"
# Accepted by the release script, and far worse values that it refuses:
# each must come out of the program byte for byte.
accepted_url="https://x/a'b(c)*+,;=!\$&~_.-:@/?#[x]%41"
hostile=$'1.0"+std::string(getenv("HOME"))+"\\\n`id`$(id)${HOME}@HOME@\e]0;T\a*/ /*??='
printf '%s\n%s\n' '-----BEGIN PUBLIC KEY-----' "$hostile" >"$work/odd-keys.pem"
cmake "-DOUTPUT=$work/settings.cpp" "-DVERSION=$hostile" "-DDOWNLOAD_BASE_URL=$accepted_url" \
  "-DDEFAULT_BASE_URL=$hostile" "-DRELEASE_KEYS=$work/odd-keys.pem" "-DRELEASE_TIME=2026-01-31T12:00:00Z" \
  -P cmake/build_settings.cmake
cat >"$work/print_settings.cpp" <<'CPP'
#include <cstdio>
#include "version/version.h"
int main() {
  const zandrel::BuildInfo b = zandrel::version::ThisBuild();
  for (const std::string* s : {&b.version, &b.download_base_url, &b.default_base_url, &b.release_keys,
                               &b.release_time}) {
    std::fwrite(s->data(), 1, s->size(), stdout);
    std::fputc('|', stdout);
  }
}
CPP
g++ -std=c++20 -Isrc "$work/print_settings.cpp" "$work/settings.cpp" -o "$work/print_settings"
expect "the settings file compiles every value as data" \
  "$(printf '%s|%s|%s|%s|%s|' "$hostile" "$accepted_url" "$hostile" "$(cat "$work/odd-keys.pem")"$'\n' 2026-01-31T12:00:00Z | od -c)" \
  "$("$work/print_settings" | od -c)"

# wait_for_port FILE: the port a server started in the background prints
# first; "" when it does not start.
wait_for_port() {
  local port=""
  for _ in $(seq 100); do
    read -r port <"$1" 2>/dev/null && [ -n "$port" ] && break
    sleep 0.05
  done
  echo "$port"
}

echo "-- a loopback download server for the release folder"
mkdir -p "$work/dist" "$work/www"
python3 -u - "$work/www" >"$work/server.out" 2>"$work/server.err" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1])
server.serve_forever()
PY
server_pid=$!
port=$(wait_for_port "$work/server.out")
[ -n "$port" ] || { echo "release test: the loopback server did not start: $(cat "$work/server.err")" >&2; exit 1; }
url=http://127.0.0.1:$port/cli
# The release's time, and the 1.0.0 build's a day before it.
released_epoch=1767225600  # 2026-01-01T00:00:00Z
released=2026-01-01T00:00:00Z
before=2025-12-31T00:00:00Z
key=(--signing-key "$work/release.pem" --also-trust "$work/next.pub")

echo "-- bash scripts/release.sh --signing-key release.pem --also-trust next.pub 1.1.0 $url"
started=$SECONDS
SOURCE_DATE_EPOCH=$released_epoch bash scripts/release.sh --output "$work/dist" "${key[@]}" 1.1.0 "$url" \
  >"$work/release.out" 2>"$work/release.err" || { cat "$work/release.err" >&2; exit 1; }
echo "   (release build: $((SECONDS - started)) s)"
dist=$work/dist/1.1.0
expect "the release folder holds what the download server serves" \
  "SHA256SUMS SHA256SUMS.sig cli-linux-x64 cli-windows-x64.exe latest-version latest-version.sig scoop winget zandrel-1.1.0-linux-x64.tar.gz zandrel-1.1.0-windows-x64-setup.exe zandrel-1.1.0-windows-x64.zip zandrel-release.pub zandrel-sandbox_1.1.0_amd64.deb zandrel_1.1.0_amd64.deb" \
  "$(ls "$dist" | LC_ALL=C sort | paste -sd ' ')"
expect "the sandbox's package carries the release's version" "zandrel-sandbox 1.1.0" \
  "$(dpkg-deb -f "$dist/zandrel-sandbox_1.1.0_amd64.deb" Package Version | sed 's/^[A-Za-z]*: //' | paste -sd ' ')"
cp -r "$dist" "$work/www/cli"
size_of() { stat -c %s "$dist/$1"; }
sha_of() { sha256sum "$dist/$1" | cut -d' ' -f1; }
expect "latest-version names the version, the release time and each program's hash and size" \
  "{\"version\":\"1.1.0\",\"released\":\"$released\",\"assets\":{\"cli-linux-x64\":{\"sha256\":\"$(sha_of cli-linux-x64)\",\"size\":$(size_of cli-linux-x64)},\"cli-windows-x64.exe\":{\"sha256\":\"$(sha_of cli-windows-x64.exe)\",\"size\":$(size_of cli-windows-x64.exe)}}}" \
  "$(curl -sS --noproxy '*' "$url/latest-version")"
expect "zandrel-release.pub holds the signing key's public key and the one to trust next" \
  "$(openssl pkey -in "$work/release.pem" -pubout; cat "$work/next.pub")" "$(cat "$dist/zandrel-release.pub")"
for file in latest-version SHA256SUMS; do
  expect "openssl accepts the signature of $file" "Verified OK" \
    "$(openssl dgst -sha256 -verify "$dist/zandrel-release.pub" -signature "$dist/$file.sig" "$dist/$file" 2>&1)"
done
expect "SHA256SUMS covers every file" "OK OK OK OK OK OK OK OK OK OK OK OK OK OK" \
  "$(cd "$dist" && sha256sum -c SHA256SUMS 2>&1 | sed 's/.*: //' | paste -sd ' ')"
expect "the zip holds zandrel.exe, zandrel.ps1 and README.txt" \
  "README.txt zandrel.exe zandrel.ps1" \
  "$(python3 -c 'import sys, zipfile; print(" ".join(sorted(n.split("/")[-1] for n in zipfile.ZipFile(sys.argv[1]).namelist())))' \
     "$dist/zandrel-1.1.0-windows-x64.zip")"
status=0
output=$(bash scripts/release.sh --output "$work/dist" "${key[@]}" 1.1.0 "$url" 2>&1 >/dev/null) || status=$?
expect "an existing release folder is kept without --force" \
  "2 release: $work/dist/1.1.0 exists already; give --force to replace it" "$status $output"
echo stale >"$dist/stale-file"
if SOURCE_DATE_EPOCH=$released_epoch bash scripts/release.sh --force --output "$work/dist" "${key[@]}" 1.1.0 "$url" \
  >/dev/null 2>"$work/release.err"; then
  expect "--force replaces the release folder" "" "$(ls "$dist" | grep stale || true)"
else
  fail "release.sh --force" "$(cat "$work/release.err")"
fi
# The server serves the release as it now is.
rm -rf "$work/www/cli"
cp -r "$dist" "$work/www/cli"
sum_of() { sed -n "s/^\([0-9a-f]*\)  $1\$/\1/p" "$dist/SHA256SUMS"; }

# link_program OUTPUT VERSION KEYS TIME [URL] [windows]: the same sources with
# other build-time settings, linked from the release's own libraries.
link_program() {
  local output=$1 version=$2 keys=$3 time=$4 base=${5:-$url} platform=${6:-linux}
  local settings=$work/settings-$(basename "$output").cpp
  cmake "-DOUTPUT=$settings" "-DVERSION=$version" "-DDOWNLOAD_BASE_URL=$base" \
    "-DRELEASE_KEYS=$keys" "-DRELEASE_TIME=$time" -P cmake/build_settings.cmake
  mkdir -p "$(dirname "$output")"
  if [ "$platform" = windows ]; then
    "$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++)" -std=c++20 -O2 -Isrc \
      src/main.cpp "$settings" build-release/windows/libzandrel_lib.a -lwinhttp -lbcrypt -static -municode \
      -o "$output"
  else
    g++ -std=c++20 -O2 -Isrc src/main.cpp "$settings" build-release/linux/libzandrel_lib.a -ldl \
      -static-libstdc++ -static-libgcc -o "$output"
  fi
}
trusted=$dist/zandrel-release.pub
link_program "$work/linux/bin/zandrel" 1.0.0 "$trusted" "$before"
cp "$work/linux/bin/zandrel" "$work/zandrel-1.0.0"
link_program "$work/windows/zandrel/zandrel.exe" 1.0.0 "$trusted" "$before" "$url" windows
cp "$work/windows/zandrel/zandrel.exe" "$work/zandrel-1.0.0.exe"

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

# The served programs of the refusals: each writes a marker when run, so
# that a marker proves the update ran what it should have refused.
cat >"$work/marker.cpp" <<'CPP'
#include <cstdio>
int main() {
  // The padding is the byte the "one byte changed" case changes.
  static const char pad[] = "PADDING-TO-CHANGE";
  if (std::FILE* f = std::fopen(MARKER, "a")) { std::fputs(pad, f); std::fclose(f); }
  std::puts("1.1.0");
}
CPP
g++ -O2 "-DMARKER=\"$work/ran\"" "$work/marker.cpp" -o "$work/marker"

# forge FOLDER ASSET RELEASED KEY: a release of 1.1.0 whose only program is
# ASSET (named for Linux), released at RELEASED and signed with KEY.
forge() {
  local folder=$1 asset=$2 time=$3 signing=$4
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$asset" "$folder/cli-linux-x64"
  printf '{"version":"1.1.0","released":"%s","assets":{"cli-linux-x64":{"sha256":"%s","size":%d}}}\n' \
    "$time" "$(sha256sum "$asset" | cut -d' ' -f1)" "$(stat -c %s "$asset")" >"$folder/latest-version"
  openssl dgst -sha256 -sign "$signing" -out "$folder/latest-version.sig" "$folder/latest-version"
}

# refused LABEL MESSAGE PROGRAM [RUNNER]: `update` of a fresh copy of the
# 1.0.0 PROGRAM against what www/cli now serves ends with MESSAGE and leaves
# everything as it was.
refused() {
  local label=$1 message=$2 pristine=$3
  shift 3
  local folder=$work/refusal
  local program=$folder/$(basename "$pristine")
  rm -rf "$folder" "$work/ran" "$XDG_CONFIG_HOME" && mkdir -p "$folder"
  cp "$pristine" "$program"
  local output status=0
  output=$("$@" "$program" update 2>&1) || status=$?
  expect "$label: update ends with its error" "1 Checking for updates..."$'\n'"$message" "$status $output"
  expect "$label: the program is byte-identical" "$(sha256sum <"$pristine")" "$(sha256sum <"$program")"
  expect "$label: nothing is left beside it" "$(basename "$program")" "$(ls "$folder")"
  expect "$label: the served program never ran" "no marker" "$(cat "$work/ran" 2>/dev/null || echo no marker)"
}
updating_line=$'Updating 1.0.0 \xe2\x86\x92 1.1.0...\n'
mismatch="${updating_line}Error: downloading binary: the download does not match the signed release"
not_signed="Error: checking for updates: the release is not signed by a trusted key"
www=$work/www/cli

echo "-- refusals of the signed 1.0.0 (Linux)"
export XDG_CONFIG_HOME=$work/refusal-config
forge "$www" "$work/marker" 2026-02-01T00:00:00Z "$work/release.pem"
python3 - "$www/cli-linux-x64" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[1], 'wb').write(data.replace(b'PADDING-TO-CHANGE', b'PADDING-TO-CHANGF', 1))
PY
refused "one byte of the asset changed" "$mismatch" "$work/zandrel-1.0.0"
forge "$www" "$work/marker" 2026-02-01T00:00:00Z "$work/release.pem"
printf x >>"$www/cli-linux-x64"
refused "an asset longer than signed" "$mismatch" "$work/zandrel-1.0.0"
forge "$www" "$work/marker" 2026-02-01T00:00:00Z "$work/stranger.pem"
refused "a release signed by another key" "$not_signed" "$work/zandrel-1.0.0"
forge "$www" "$work/marker" 2026-02-01T00:00:00Z "$work/release.pem"
rm "$www/latest-version.sig"
refused "no latest-version.sig" "Error: checking for updates: no release signature: status 404" "$work/zandrel-1.0.0"
forge "$www" "$work/marker" 2025-06-01T00:00:00Z "$work/release.pem"
refused "a replayed older release" \
  "Error: checking for updates: the release of 2025-06-01T00:00:00Z is not newer than the running build of $before" \
  "$work/zandrel-1.0.0"

# The same build with an https download URL, against a loopback TLS server
# (trusted through SSL_CERT_FILE) whose asset redirects to plain http.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null
forge "$www" "$work/marker" 2026-02-01T00:00:00Z "$work/release.pem"
python3 -u - "$www" "$work/tls.crt" "$work/tls.key" "http://127.0.0.1:$port/cli/cli-linux-x64" \
  >"$work/tls.out" 2>"$work/tls.err" <<'PY' &
import functools, http.server, ssl, sys
folder, cert, key, target = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.endswith('/cli-linux-x64'):
            self.send_response(302)
            self.send_header('Location', target)
            self.end_headers()
            return
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1])
server.serve_forever()
PY
tls_pid=$!
tls_port=$(wait_for_port "$work/tls.out")
[ -n "$tls_port" ] || fail "the loopback TLS server starts" "$(cat "$work/tls.err")"
link_program "$work/zandrel-1.0.0-https" 1.0.0 "$trusted" "$before" "https://127.0.0.1:$tls_port"
SSL_CERT_FILE=$work/tls.crt refused "an https→http redirect for the asset" \
  "${updating_line}Error: downloading update: Get \"https://127.0.0.1:$tls_port/cli-linux-x64\": refused a redirect from https to another scheme" \
  "$work/zandrel-1.0.0-https"
kill "$tls_pid" 2>/dev/null || true
tls_pid=""

echo "-- refusal of the signed 1.0.0 zandrel.exe (Wine)"
forge "$www" "$work/marker" 2026-02-01T00:00:00Z "$work/release.pem"
# The Windows program's entry, signed, and a changed byte on the server.
cp "$dist/cli-windows-x64.exe" "$www/cli-windows-x64.exe"
printf '{"version":"1.1.0","released":"2026-02-01T00:00:00Z","assets":{"cli-windows-x64.exe":{"sha256":"%s","size":%d}}}\n' \
  "$(sha_of cli-windows-x64.exe)" "$(size_of cli-windows-x64.exe)" >"$www/latest-version"
openssl dgst -sha256 -sign "$work/release.pem" -out "$www/latest-version.sig" "$www/latest-version"
printf '\x01' | dd of="$www/cli-windows-x64.exe" bs=1 seek=100000 conv=notrunc status=none
refused "Windows: one byte of the asset changed" "$mismatch" "$work/zandrel-1.0.0.exe" "$wine"

echo "-- a build without keys runs the download isolated"
# The served program records its environment and starts a child that would
# outlive it, then reports the version.
cat >"$work/recorder.cpp" <<'CPP'
#include <unistd.h>
#include <cstdio>
#include <fstream>
extern char** environ;
int main() {
  std::ofstream out(RECORD);
  for (char** entry = environ; *entry != nullptr; ++entry) out << *entry << "\n";
  if (pid_t child = fork(); child == 0) {
    sleep(60);
    _exit(0);
  } else {
    out << "child=" << child << "\n";
  }
  std::puts("1.1.0");
}
CPP
g++ -O2 "-DRECORD=\"$work/record\"" "$work/recorder.cpp" -o "$work/recorder"
rm -rf "$www" && mkdir -p "$www"
cp "$work/recorder" "$www/cli-linux-x64"
printf '{"version":"1.1.0"}\n' >"$www/latest-version"
link_program "$work/keyless/zandrel" 1.0.0 "" ""
mkdir -p "$XDG_CONFIG_HOME/zandrel"
echo '{"api_key":"from-the-config-file"}' >"$XDG_CONFIG_HOME/zandrel/config.json"
status=0
output=$(ZANDREL_API_KEY=secret-key GITHUB_TOKEN=secret-token \
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); os.execv(sys.argv[1], sys.argv[1:])' \
  "$work/keyless/zandrel" update 2>&1) || status=$?
expect "keyless: update under an ignored SIGCHLD succeeds" "0 Checking for updates..."$'\n'"${updating_line}Updated to 1.1.0." \
  "$status $output"
record=$(cat "$work/record" 2>/dev/null || true)
expect "keyless: the trial saw only PATH, NO_UPDATE_CHECK and an empty home" \
  "APPDATA HOME NO_UPDATE_CHECK=true PATH XDG_CONFIG_HOME" \
  "$(grep -v '^child=' <<<"$record" | sed -e 's/^\(APPDATA\|HOME\|XDG_CONFIG_HOME\|PATH\)=.*/\1/' | LC_ALL=C sort | paste -sd ' ')"
trial_home=$(sed -n 's/^HOME=//p' <<<"$record")
expect "keyless: the trial's home is gone and was not the user's" "gone" \
  "$([ -n "$trial_home" ] && [ "$trial_home" != "$HOME" ] && [ ! -e "$trial_home" ] && echo gone)"
child=$(sed -n 's/^child=//p' <<<"$record")
for _ in $(seq 100); do
  [ -n "$child" ] && [ "$(awk '{print $3}' "/proc/$child/stat" 2>/dev/null || echo Z)" = Z ] && break
  sleep 0.05
done
expect "keyless: the trial's child did not survive it" "Z" "$(awk '{print $3}' "/proc/$child/stat" 2>/dev/null || echo Z)"

finish release
