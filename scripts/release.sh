#!/usr/bin/env bash
# Cuts a signed release: builds the Linux and the Windows program with the
# given version, download-server URL, release keys and release time
# compiled in, and writes dist/VERSION/ laid out exactly as the download
# server serves it at that URL:
#
#   latest-version                       {"version":"VERSION","released":"<UTC time>","assets":
#                                         {"cli-linux-x64":{"sha256":"…","size":N},…}}
#   latest-version.sig                   its signature, checked by `zandrel update`
#   cli-linux-x64                        the Linux program, fetched by `zandrel update`
#   cli-windows-x64.exe                  the Windows program, fetched by `zandrel update`
#   zandrel_VERSION_amd64.deb            the Debian package
#   zandrel-sandbox_VERSION_amd64.deb    the sandbox's Debian package (local test server)
#   zandrel-VERSION-linux-x64.tar.gz     the trees of both packages, under a folder
#   zandrel-VERSION-windows-x64.zip      zandrel.exe, zandrel.ps1, README.txt
#   zandrel-VERSION-windows-x64-setup.exe  the per-user setup program of the same
#   winget/, scoop/                      the winget and Scoop manifests of the zip
#                                        (scripts/windows-channels.sh)
#   zandrel-release.pub                  the public keys this release trusts
#   SHA256SUMS                           sha256sum of all the files above
#   SHA256SUMS.sig                       its signature
#
#   bash scripts/release.sh [--force] [--output DIR] --signing-key KEY.pem
#                           [--also-trust PUB.pem]... VERSION DOWNLOAD_BASE_URL
#
# KEY.pem is the ECDSA P-256 private key that signs the release; its public
# key and every --also-trust public key are compiled in, and a program
# updates only to a release that one of them signed. Each signature is
# `openssl dgst -sha256 -sign KEY.pem` of the file, so that
#   openssl dgst -sha256 -verify zandrel-release.pub -signature FILE.sig FILE
# checks it. The release time is SOURCE_DATE_EPOCH when set, else now; a
# program updates only to a release later than its own.
# VERSION starts with a digit and holds letters, digits and . + ~ - only (it is
# also the Debian package version). DOWNLOAD_BASE_URL is an http(s) URL
# without a trailing slash made only of the characters a URL may hold
# (letters, digits, - . _ ~ : / ? # [ ] @ ! $ & ' ( ) * + , ; = and
# %-escapes), for example https://downloads.zandrel.example/cli.
# An existing DIR/VERSION (default DIR: dist) is replaced only with --force.
# Bad input ends with exit status 2 before anything is built. Builds in
# build-release/linux and build-release/windows, which later releases reuse.
set -euo pipefail
# Character classes below mean ASCII only.
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
  echo "usage: bash scripts/release.sh [--force] [--output DIR] --signing-key KEY.pem [--also-trust PUB.pem]... VERSION DOWNLOAD_BASE_URL" >&2
}
refuse() {
  echo "release: $1" >&2
  exit 2
}

force=0
output=dist
signing_key=""
also_trust=()
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --force) force=1 ;;
    --output)
      [ $# -ge 2 ] || refuse "--output needs a folder"
      output=$2
      shift
      ;;
    --signing-key)
      [ $# -ge 2 ] || refuse "--signing-key needs a file"
      signing_key=$2
      shift
      ;;
    --also-trust)
      [ $# -ge 2 ] || refuse "--also-trust needs a file"
      also_trust+=("$2")
      shift
      ;;
    -h | --help)
      sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*) usage; refuse "unknown option $1" ;;
    *) positional+=("$1") ;;
  esac
  shift
done
if [ ${#positional[@]} -ne 2 ]; then
  usage
  refuse "expected a version and a download URL, got ${#positional[@]} argument(s)"
fi
version=${positional[0]}
url=${positional[1]}

case "$version" in
  "") refuse "the version is empty" ;;
  __*) refuse "the version \"$version\" is the unfilled placeholder of a development build" ;;
  */*) refuse "the version \"$version\" contains a slash" ;;
  *[[:space:]]*) refuse "the version \"$version\" contains a space" ;;
esac
[[ "$version" =~ ^[0-9][0-9A-Za-z.+~-]*$ ]] ||
  refuse "the version \"$version\" must start with a digit and hold only letters, digits and . + ~ -"
case "$url" in
  __*) refuse "the download URL \"$url\" is the unfilled placeholder of a development build" ;;
  */) refuse "the download URL \"$url\" ends with a slash; the program appends /latest-version itself" ;;
esac
# Letters, digits and RFC 3986's unreserved and reserved characters, and %
# only before two hexadecimal digits.
url_chars="]A-Za-z0-9._~:/?#@!\$&'()*+,;=%[-"
[[ "$url" =~ ^https?://[^/]+(/.*)?$ && "$url" =~ ^[$url_chars]+$ ]] ||
  refuse "the download URL \"$url\" is not an http:// or https:// URL made of the characters a URL may hold"
[[ ! "$url" =~ %([^0-9A-Fa-f]|.[^0-9A-Fa-f]|.?$) ]] ||
  refuse "the download URL \"$url\" has a % that is not followed by two hexadecimal digits"

command -v openssl >/dev/null || { echo "release: openssl is missing; run: bash scripts/setup.sh" >&2; exit 1; }
# is_p256 FILE [-pubin]: whether FILE holds an ECDSA P-256 key (private, or public with -pubin).
is_p256() {
  openssl pkey "${@:2}" -in "$1" -noout -text 2>/dev/null | grep -q 'ASN1 OID: prime256v1'
}
[ -n "$signing_key" ] ||
  { usage; refuse "--signing-key is missing: a release is signed with an ECDSA P-256 private key (see README, Release keys)"; }
[ -f "$signing_key" ] || refuse "the signing key $signing_key does not exist"
is_p256 "$signing_key" || refuse "the signing key $signing_key is not an ECDSA P-256 private key in PEM"
for trusted in ${also_trust[@]+"${also_trust[@]}"}; do
  [ -f "$trusted" ] || refuse "the key $trusted to trust does not exist"
  is_p256 "$trusted" -pubin || refuse "the key $trusted to trust is not an ECDSA P-256 public key in PEM"
done
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || refuse "SOURCE_DATE_EPOCH \"$SOURCE_DATE_EPOCH\" is not a number of seconds"
  released=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
else
  released=$(date -u +%Y-%m-%dT%H:%M:%SZ)
fi

dest=$output/$version
if [ -e "$dest" ] && [ "$force" = 0 ]; then
  refuse "$dest exists already; give --force to replace it"
fi

for tool in cmake cpack x86_64-w64-mingw32-g++ sha256sum strip x86_64-w64-mingw32-strip dpkg-deb makensis; do
  command -v "$tool" >/dev/null || { echo "release: $tool is missing; run: bash scripts/setup.sh" >&2; exit 1; }
done

# CPack finds the sandbox package's library dependencies with it.
command -v dpkg-shlibdeps >/dev/null || { echo "release: dpkg-shlibdeps is missing; run: bash scripts/setup.sh" >&2; exit 1; }

started=$SECONDS
# The public keys the release trusts: the signing key's, then the others.
mkdir -p build-release
keys=$root/build-release/zandrel-release.pub
{
  openssl pkey -in "$signing_key" -pubout
  for trusted in ${also_trust[@]+"${also_trust[@]}"}; do openssl pkey -pubin -in "$trusted"; done
} >"$keys"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
fi
settings=(-DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=OFF "-DZANDREL_VERSION=$version"
          "-DZANDREL_DOWNLOAD_BASE_URL=$url" "-DZANDREL_RELEASE_KEYS=$keys"
          "-DZANDREL_RELEASE_TIME=$released" ${launcher[@]+"${launcher[@]}"})
linux=$root/build-release/linux
windows=$root/build-release/windows
jobs=2

echo "release: building the Linux program $version in build-release/linux" >&2
cmake -S . -B "$linux" "${settings[@]}" >/dev/null
cmake --build "$linux" -j "$jobs" --target zandrel-installed-files >/dev/null
rm -rf "$linux/packages"
(cd "$linux" && cpack -G "DEB;TGZ" >/dev/null)

echo "release: building the Windows program $version in build-release/windows" >&2
toolchain=()
[ -f "$windows/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$windows" "${toolchain[@]}" "${settings[@]}" \
  "-DZANDREL_COMPLETION_PROGRAM=$linux/zandrel" >/dev/null
cmake --build "$windows" -j "$jobs" --target zandrel-installed-files >/dev/null
rm -rf "$windows/packages"
(cd "$windows" && cpack -G ZIP >/dev/null)

echo "release: writing $dest" >&2
mkdir -p "$output"
staging=$(mktemp -d "$output/.$version.XXXXXX")
trap 'rm -rf "$staging"' EXIT
strip -o "$staging/cli-linux-x64" "$linux/zandrel"
x86_64-w64-mingw32-strip -o "$staging/cli-windows-x64.exe" "$windows/zandrel.exe"
chmod 0755 "$staging/cli-linux-x64" "$staging/cli-windows-x64.exe"
cp "$linux/packages/zandrel_${version}_amd64.deb" "$linux/packages/zandrel-$version-linux-x64.tar.gz" \
  "$windows/packages/zandrel-$version-windows-x64.zip" "$staging/"
# The sandbox's package, written by the same cpack run as the program's.
sandbox_deb=zandrel-sandbox_${version}_amd64.deb
cp "$linux/packages/$sandbox_deb" "$staging/"
cp "$keys" "$staging/zandrel-release.pub"
asset() { printf '"%s":{"sha256":"%s","size":%d}' "$1" \
  "$(sha256sum "$staging/$1" | cut -d' ' -f1)" "$(stat -c %s "$staging/$1")"; }
printf '{"version":"%s","released":"%s","assets":{%s,%s}}\n' "$version" "$released" \
  "$(asset cli-linux-x64)" "$(asset cli-windows-x64.exe)" >"$staging/latest-version"
openssl dgst -sha256 -sign "$signing_key" -out "$staging/latest-version.sig" "$staging/latest-version"
bash scripts/windows-channels.sh "$staging" "$version" "$url"
# Every file of the folder, subfolders included, then signed.
sums=$(cd "$staging" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum)
printf '%s\n' "$sums" >"$staging/SHA256SUMS"
openssl dgst -sha256 -sign "$signing_key" -out "$staging/SHA256SUMS.sig" "$staging/SHA256SUMS"
chmod 0755 "$staging"
rm -rf "$dest"
mv "$staging" "$dest"
trap - EXIT

(cd "$dest" && ls -l --time-style=+ | tail -n +2 | awk '{printf "  %-36s %9d bytes\n", $NF, $5}')
echo "release: $dest is ready to be served at $url ($((SECONDS - started)) s)" >&2
