#!/usr/bin/env bash
# The package channels of two releases, 1.1.0 and then 1.2.0, published one
# after the other at the same loopback download URL:
#   - each release folder holds the setup program and the winget and Scoop
#     manifests, all in SHA256SUMS; the manifests name the zip's URL and hash,
#     Scoop's checkver and autoupdate work against the served folder;
#   - scripts/apt-repo.sh refuses a missing or bad key with exit status 2 and
#     builds the signed repository of both; apt, with its own state, cache
#     and source list (the machine's apt set-up stays untouched), accepts it
#     with the right keyring and refuses it with another, downloads 1.1.0 and
#     offers 1.2.0 as the candidate; 1.1.0 installed with dpkg into a
#     throw-away root refuses `update` and names apt's command, also in the
#     update notice;
#   - under Wine, the setup program of 1.1.0 installs silently for the user,
#     a new process finds zandrel on PATH, `zandrel update` in the installed
#     folder brings 1.2.0, and the silent uninstaller removes the files, the
#     PATH entry and its own registration.
# The releases build in build-release/ (see scripts/release.sh); Wine uses
# the prefix of build-release/windows, which tests/release.sh shares.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$(mktemp -d)
server_pid=""
wineserver=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$wineserver" ] || "$wineserver" -k 2>/dev/null || true
  for ring in "$work"/gnupg-*; do
    [ -d "$ring" ] && GNUPGHOME=$ring gpgconf --kill gpg-agent 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

source tests/lib/checks.sh
sum_of() { sed -n "s/^\([0-9a-f]*\)  $2\$/\1/p" "$1/SHA256SUMS"; }

unset CI NO_UPDATE_CHECK ZANDREL_API_KEY HTTP_PROXY HTTPS_PROXY NO_PROXY http_proxy https_proxy no_proxy
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$HOME" "$work/site"

echo "-- a loopback web server; publishing a release points its cli/ at the release folder"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/server.out" 2>/dev/null &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\) .*/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "channels: the loopback server did not start" >&2; exit 1; }
url=http://127.0.0.1:$port/cli
publish() { ln -sfn "$work/dist/$1" "$work/site/cli"; }

openssl ecparam -name prime256v1 -genkey -noout -out "$work/release.pem" 2>/dev/null
for version in 1.1.0 1.2.0; do
  echo "-- bash scripts/release.sh --signing-key release.pem $version $url"
  started=$SECONDS
  bash scripts/release.sh --output "$work/dist" --signing-key "$work/release.pem" "$version" "$url" >/dev/null 2>"$work/release.err" ||
    { cat "$work/release.err" >&2; exit 1; }
  echo "   (release build: $((SECONDS - started)) s)"
done
publish 1.2.0
dist=$work/dist/1.2.0
zip=zandrel-1.2.0-windows-x64.zip

echo "-- the Windows channels of the release folder"
expect "the release folder holds the setup program and the manifests" \
  "SHA256SUMS SHA256SUMS.sig cli-linux-x64 cli-windows-x64.exe latest-version latest-version.sig scoop/zandrel.json winget/Zandrel.Zandrel.installer.yaml winget/Zandrel.Zandrel.locale.en-US.yaml winget/Zandrel.Zandrel.yaml zandrel-1.2.0-linux-x64.tar.gz zandrel-1.2.0-windows-x64-setup.exe zandrel-1.2.0-windows-x64.zip zandrel-release.pub zandrel-sandbox_1.2.0_amd64.deb zandrel_1.2.0_amd64.deb" \
  "$(cd "$dist" && find . -type f -printf '%P\n' | LC_ALL=C sort | paste -sd ' ')"
expect "SHA256SUMS covers every other file" \
  "$(cd "$dist" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.sig | wc -l) OK" \
  "$(cd "$dist" && sha256sum -c SHA256SUMS 2>&1 | sed 's/.*: //' | sort | uniq -c | sed 's/^ *//')"
# The PE header's machine field: 0x8664 is x86-64.
expect "the setup program is a 64-bit Windows program" "8664" \
  "$(python3 -c 'import struct, sys; b = open(sys.argv[1], "rb").read(4096); pe = struct.unpack_from("<I", b, 0x3c)[0]; print("%x" % struct.unpack_from("<H", b, pe + 4)[0] if b[pe:pe + 4] == b"PE\0\0" else "none")' \
     "$dist/zandrel-1.2.0-windows-x64-setup.exe")"
python3 - "$dist" "$url" "$(sum_of "$dist" "$zip")" >"$work/manifests.out" 2>&1 <<'PY' || true
import json, re, sys, urllib.request, zipfile
dist, url, sha = sys.argv[1:]
version, name = "1.2.0", "zandrel-1.2.0-windows-x64"
zip_names = set(zipfile.ZipFile(f"{dist}/{name}.zip").namelist())
def check(label, want, got):
    print(f"{'ok' if want == got else 'FAIL'} {label}" + ("" if want == got else f": want {want!r}, got {got!r}"))
def fields(path):  # the top-level and list-item "key: value" pairs of a manifest
    found = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"^[ -]*([A-Za-z0-9]+): (.*)$", line.rstrip("\n"))
        if m:
            value = m.group(2)
            found[m.group(1)] = json.loads(value) if value.startswith('"') else value
    return found
winget = {kind: fields(f"{dist}/winget/Zandrel.Zandrel{kind}.yaml")
          for kind in ("", ".installer", ".locale.en-US")}
for kind, manifest in winget.items():
    check(f"winget{kind}: identifier, version and manifest version",
          ("Zandrel.Zandrel", version, "1.10.0"),
          (manifest.get("PackageIdentifier"), manifest.get("PackageVersion"), manifest.get("ManifestVersion")))
check("winget: manifest types", ["version", "installer", "defaultLocale"],
      [m.get("ManifestType") for m in winget.values()])
installer = winget[".installer"]
check("winget: a portable zandrel.exe in a zip for x64",
      ("zip", "portable", "zandrel", "x64"),
      (installer.get("InstallerType"), installer.get("NestedInstallerType"),
       installer.get("PortableCommandAlias"), installer.get("Architecture")))
check("winget: the zip's URL and hash", (f"{url}/{name}.zip", sha.upper()),
      (installer.get("InstallerUrl"), installer.get("InstallerSha256")))
check("winget: the nested file is in the zip", True,
      installer.get("RelativeFilePath", "").replace("\\", "/") in zip_names)
scoop = json.load(open(f"{dist}/scoop/zandrel.json", encoding="utf-8"))
arch = scoop["architecture"]["64bit"]
check("scoop: version, URL and hash", (version, f"{url}/{name}.zip", sha),
      (scoop["version"], arch["url"], arch["hash"]))
check("scoop: extract_dir and bin name the program in the zip", True,
      f"{arch['extract_dir']}/{scoop['bin']}" in zip_names)
check("scoop: description, homepage and license", True,
      all(scoop.get(k) for k in ("description", "homepage", "license")))
# checkver and autoupdate as Scoop reads them, against the served release.
checkver = scoop["checkver"]
answer = json.load(urllib.request.urlopen(checkver["url"]))
check("scoop: checkver finds the served version", version, answer[checkver["jsonpath"][2:]])
auto = scoop["autoupdate"]["architecture"]["64bit"]
new_url = auto["url"].replace("$version", version)
check("scoop: autoupdate's URL for the served version", f"{url}/{name}.zip", new_url)
check("scoop: autoupdate's extract_dir", name, auto["extract_dir"].replace("$version", version))
sums = urllib.request.urlopen(auto["hash"]["url"]).read().decode()
pattern = auto["hash"]["regex"].replace("$sha256", "([a-fA-F0-9]{64})").replace(
    "$basename", re.escape(new_url.rsplit("/", 1)[1]))
match = re.search(pattern, sums)
check("scoop: autoupdate reads the zip's hash from SHA256SUMS", sha, match and match.group(1))
PY
while read -r verdict label; do
  if [ "$verdict" = ok ]; then pass; else fail "$label"; fi
done <"$work/manifests.out"
grep -q '^ok ' "$work/manifests.out" || fail "manifest checks ran" "$(cat "$work/manifests.out")"

echo "-- scripts/apt-repo.sh refuses a missing or bad key"
new_key() {  # new_key NAME: an ed25519 signing key in a key ring of its own
  local ring=$work/gnupg-$1
  mkdir -m 0700 "$ring"
  GNUPGHOME=$ring gpg --batch --quiet --passphrase '' \
    --quick-gen-key "Zandrel $1 <$1@zandrel.invalid>" ed25519 sign never 2>/dev/null
  GNUPGHOME=$ring gpg --batch --export-secret-keys >"$work/$1.key"
  GNUPGHOME=$ring gpg --batch --export >"$work/$1.pub"
}
new_key archive
new_key other
echo "not a key" >"$work/text.key"
while IFS='|' read -r arguments message; do
  arguments=${arguments//WORK/$work}
  status=0
  # shellcheck disable=SC2086  # the arguments are words of the table
  output=$(bash scripts/apt-repo.sh --dist "$work/dist" $arguments 2>&1 >/dev/null) || status=$?
  expect "apt-repo.sh ${arguments//$work\//}: exit status 2" 2 "$status"
  expect "apt-repo.sh ${arguments//$work\//}: says why" "$message" "$(printf '%s\n' "$output" | tail -1 | sed "s|$work/||g")"
done <<'CASES'
|apt-repo: no signing key given (--key KEY_FILE)
--key WORK/none.key|apt-repo: the signing key none.key is not a readable file
--key WORK/text.key|apt-repo: text.key is not an OpenPGP key: no valid OpenPGP data found.
--key WORK/archive.pub|apt-repo: archive.pub holds no secret key; export one with gpg --export-secret-keys
CASES
[ ! -e "$work/dist/apt" ] || fail "a refused key writes no repository"

echo "-- the apt repository of both releases, served on loopback"
machine_apt() { sha256sum /var/lib/dpkg/status; ls -la /var/lib/apt/lists /etc/apt /etc/apt/sources.list.d; }
machine_before=$(machine_apt 2>&1)
bash scripts/apt-repo.sh --key "$work/archive.key" --dist "$work/dist" 2>"$work/apt-repo.err" ||
  { cat "$work/apt-repo.err" >&2; exit 1; }
ln -sfn "$work/dist/apt" "$work/site/apt"
repo=$work/dist/apt
expect "the repository's files" \
  "dists/stable/InRelease dists/stable/Release dists/stable/Release.gpg dists/stable/main/binary-amd64/Packages dists/stable/main/binary-amd64/Packages.gz pool/main/z/zandrel-sandbox/zandrel-sandbox_1.1.0_amd64.deb pool/main/z/zandrel-sandbox/zandrel-sandbox_1.2.0_amd64.deb pool/main/z/zandrel/zandrel_1.1.0_amd64.deb pool/main/z/zandrel/zandrel_1.2.0_amd64.deb zandrel-archive-keyring.gpg" \
  "$(cd "$repo" && find . -type f -printf '%P\n' | LC_ALL=C sort | paste -sd ' ')"
fingerprints() { GNUPGHOME=$work/gnupg-archive gpg --show-keys --with-colons "$1" 2>/dev/null | grep '^fpr' | paste -sd ' '; }
expect "the keyring holds the archive key" "$(fingerprints "$work/archive.pub")" \
  "$(fingerprints "$repo/zandrel-archive-keyring.gpg")"

# apt_for NAME KEYRING: apt's own configuration, state, cache and source list
# in WORK/NAME, for the served repository signed-by KEYRING.
apt_for() {
  local dir=$work/$1
  mkdir -p "$dir"/etc/apt/{apt.conf.d,preferences.d,sources.list.d,trusted.gpg.d} \
    "$dir"/var/lib/apt/lists/partial "$dir"/var/cache/apt/archives/partial "$dir"/var/lib/dpkg
  : >"$dir/var/lib/dpkg/status"
  cat >"$dir/apt.conf" <<CONF
Dir "$dir/";
Dir::State::status "$dir/var/lib/dpkg/status";
Debug::NoLocking "true";
APT::Architecture "amd64";
APT::Architectures { "amd64"; };
Acquire::Languages "none";
CONF
  echo "deb [signed-by=$2] http://127.0.0.1:$port/apt stable main" >"$dir/etc/apt/sources.list"
}
apt_run() { local name=$1; shift; APT_CONFIG=$work/$name/apt.conf "$@"; }

apt_for apt-other "$work/other.pub"
status=0
output=$(apt_run apt-other apt-get update --error-on=any 2>&1) || status=$?
expect "apt-get update refuses the repository with another keyring" "100 yes" \
  "$status $(grep -q 'NO_PUBKEY\|not signed' <<<"$output" && echo yes || echo no)"

apt_for apt-right "$repo/zandrel-archive-keyring.gpg"
if output=$(apt_run apt-right apt-get update --error-on=any 2>&1); then pass; else
  fail "apt-get update accepts the repository with its keyring" "$output"
fi
expect "apt offers both versions, 1.2.0 as the candidate" "1.2.0|1.1.0 1.2.0" \
  "$(apt_run apt-right apt-cache policy zandrel | sed -n 's/^  Candidate: //p')|$(apt_run apt-right apt-cache madison zandrel | awk -F' *[|] *' '{print $2}' | LC_ALL=C sort | paste -sd ' ')"
mkdir -p "$work/downloads"
(cd "$work/downloads" && apt_run apt-right apt-get download -q zandrel=1.1.0 >/dev/null 2>&1) ||
  fail "apt-get download zandrel=1.1.0"
expect "the downloaded 1.1.0 package is the released one" "$(sum_of "$work/dist/1.1.0" zandrel_1.1.0_amd64.deb)" \
  "$(sha256sum "$work/downloads/zandrel_1.1.0_amd64.deb" 2>/dev/null | cut -d' ' -f1)"

echo "-- 1.1.0 installed with dpkg into a throw-away root: update stands aside"
target=$(realpath "$work")/target
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
: >"$target/var/lib/dpkg/status"
# libcurl4 is the machine's, not the throw-away root's.
dpkg --root="$target" --force-depends --force-script-chrootless -i \
  "$work/downloads/zandrel_1.1.0_amd64.deb" >"$work/dpkg.out" 2>&1 || fail "dpkg installs 1.1.0" "$(cat "$work/dpkg.out")"
installed=$target/usr/bin/zandrel
export DPKG_ROOT=$target DPKG_ADMINDIR=$target/var/lib/dpkg
expect "the installed program is 1.1.0" "1.1.0" "$("$installed" version 2>&1)"
before=$(sha256sum "$installed" | cut -d' ' -f1)
expect "update on the dpkg-owned copy refuses and names apt's command" \
  $'Error: zandrel was installed with apt; run `sudo apt-get install --only-upgrade zandrel`\n 1' \
  "$("$installed" update 2>&1; echo " $?")"
expect "the dpkg-owned copy is left untouched" "$before zandrel" \
  "$(sha256sum "$installed" | cut -d' ' -f1) $(ls "$target/usr/bin" | paste -sd ' ')"
expect "the notice names apt's command" \
  $'\nA new version is available: 1.1.0 \xe2\x86\x92 1.2.0\nRun `sudo apt-get install --only-upgrade zandrel` to update.\n\n.' \
  "$("$installed" completion bash 2>&1 >/dev/null; echo .)"
unset DPKG_ROOT DPKG_ADMINDIR
expect "the machine's own apt set-up is untouched" "$machine_before" "$(machine_apt 2>&1)"

echo "-- the per-user setup program under Wine"
WIN_BUILD=$root/build-release/windows
source tests/windows/wine_env.sh
reg_value() {  # reg_value KEY NAME: the value's data, empty when absent
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
user_key='HKCU\Environment'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zandrel'
unix_user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -1)
folder_unix=$WINEPREFIX/drive_c/users/$unix_user/AppData/Local/Programs/zandrel
folder_win="C:\\users\\$unix_user\\AppData\\Local\\Programs\\zandrel"
user_path='C:\tools;%USERPROFILE%\bin'
# What an earlier run may have left, and a PATH of the user's own.
rm -rf "$folder_unix" "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/zandrel
"$wine" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
"$wine" reg add "$user_key" /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null 2>&1
publish 1.1.0
"$wine" "$work/dist/1.1.0/zandrel-1.1.0-windows-x64-setup.exe" /S || fail "the silent install exits with status 0"
"$wineserver" -w
expect "the program, its completion script, the read-me and the uninstaller are installed" \
  "README.txt uninstall.exe zandrel.exe zandrel.ps1" "$(ls "$folder_unix" 2>/dev/null | paste -sd ' ')"
expect "the installed zandrel.exe is the zip's" \
  "$(python3 -c 'import hashlib, sys, zipfile; print(hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read("zandrel-1.1.0-windows-x64/zandrel.exe")).hexdigest())' \
       "$work/dist/1.1.0/zandrel-1.1.0-windows-x64.zip")" \
  "$(sha256sum "$folder_unix/zandrel.exe" 2>/dev/null | cut -d' ' -f1)"
expect "the folder is added to the user's PATH" "$user_path;$folder_win" "$(reg_value "$user_key" Path)"
expect "the uninstaller is registered for the user" "1.1.0|\"$folder_win\\uninstall.exe\" /S" \
  "$(reg_value "$uninstall_key" DisplayVersion)|$(reg_value "$uninstall_key" QuietUninstallString)"
expect "a new process finds zandrel on PATH" "1.1.0" "$("$wine" cmd /c zandrel version 2>&1 | tr -d '\r')"
publish 1.2.0
expect "zandrel update in the installed folder brings 1.2.0" \
  $'Checking for updates...\nUpdating 1.1.0 \xe2\x86\x92 1.2.0...\nUpdated to 1.2.0.\n 0' \
  "$(cd "$folder_unix" && "$wine" zandrel.exe update 2>&1 | tr -d '\r'; echo " ${PIPESTATUS[0]}")"
expect "the new process then runs 1.2.0" "1.2.0" "$("$wine" cmd /c zandrel version 2>&1 | tr -d '\r')"
expect "the installed file is the released cli-windows-x64.exe" "$(sum_of "$dist" cli-windows-x64.exe)" \
  "$(sha256sum "$folder_unix/zandrel.exe" | cut -d' ' -f1)"
"$wine" "$dist/zandrel-1.2.0-windows-x64-setup.exe" /S || fail "installing again exits with status 0"
"$wineserver" -w
expect "installing again adds no second PATH entry and registers the new version" "$user_path;$folder_win|1.2.0" \
  "$(reg_value "$user_key" Path)|$(reg_value "$uninstall_key" DisplayVersion)"
"$wine" "$folder_win\\uninstall.exe" /S || fail "the silent uninstall exits with status 0"
"$wineserver" -w
expect "the silent uninstall removes the folder" "no" "$([ -e "$folder_unix" ] && echo yes || echo no)"
expect "the silent uninstall takes the folder off PATH and keeps the rest" "$user_path" \
  "$(reg_value "$user_key" Path)"
expect "the silent uninstall removes its registration" "" "$(reg_value "$uninstall_key" DisplayName)"
"$wine" reg delete "$user_key" /v Path /f >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/zandrel

finish channels
