#!/usr/bin/env bash
# Cuts a release: builds the Linux and the Windows program with the given
# version and download-server URL compiled in, and writes dist/VERSION/ laid
# out exactly as the download server serves it at that URL:
#
#   latest-version                       {"version":"VERSION"}, read by the update notice
#   cli-linux-x64                        the Linux program, fetched by `zandrel update`
#   cli-windows-x64.exe                  the Windows program, fetched by `zandrel update`
#   zandrel_VERSION_amd64.deb            the Debian package
#   zandrel-VERSION-linux-x64.tar.gz     the same tree as the package, under a folder
#   zandrel-VERSION-windows-x64.zip      zandrel.exe, zandrel.ps1, README.txt
#   zandrel-VERSION-windows-x64-setup.exe  the per-user setup program of the same
#   winget/, scoop/                      the winget and Scoop manifests of the zip
#                                        (scripts/windows-channels.sh)
#   SHA256SUMS                           sha256sum of all the files above
#
#   bash scripts/release.sh [--force] [--output DIR] VERSION DOWNLOAD_BASE_URL
#
# VERSION starts with a digit and holds letters, digits and . + ~ - only (it is
# also the Debian package version). DOWNLOAD_BASE_URL is an http(s) URL
# without a trailing slash, for example https://downloads.zandrel.example/cli.
# An existing DIR/VERSION (default DIR: dist) is replaced only with --force.
# Bad input ends with exit status 2 before anything is built. Builds in
# build-release/linux and build-release/windows, which later releases reuse.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
  echo "usage: bash scripts/release.sh [--force] [--output DIR] VERSION DOWNLOAD_BASE_URL" >&2
}
refuse() {
  echo "release: $1" >&2
  exit 2
}

force=0
output=dist
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --force) force=1 ;;
    --output)
      [ $# -ge 2 ] || refuse "--output needs a folder"
      output=$2
      shift
      ;;
    -h | --help)
      sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'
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
[[ "$url" =~ ^https?://[^/[:space:]]+(/[^[:space:]]*)?$ ]] ||
  refuse "the download URL \"$url\" is not an http:// or https:// URL"

dest=$output/$version
if [ -e "$dest" ] && [ "$force" = 0 ]; then
  refuse "$dest exists already; give --force to replace it"
fi

for tool in cmake cpack x86_64-w64-mingw32-g++ sha256sum strip x86_64-w64-mingw32-strip dpkg-deb makensis; do
  command -v "$tool" >/dev/null || { echo "release: $tool is missing; run: bash scripts/setup.sh" >&2; exit 1; }
done

started=$SECONDS
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
fi
settings=(-DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=OFF "-DZANDREL_VERSION=$version"
          "-DZANDREL_DOWNLOAD_BASE_URL=$url" "${launcher[@]}")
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
printf '{"version":"%s"}\n' "$version" >"$staging/latest-version"
strip -o "$staging/cli-linux-x64" "$linux/zandrel"
x86_64-w64-mingw32-strip -o "$staging/cli-windows-x64.exe" "$windows/zandrel.exe"
chmod 0755 "$staging/cli-linux-x64" "$staging/cli-windows-x64.exe"
cp "$linux/packages/zandrel_${version}_amd64.deb" "$linux/packages/zandrel-$version-linux-x64.tar.gz" \
  "$windows/packages/zandrel-$version-windows-x64.zip" "$staging/"
bash scripts/windows-channels.sh "$staging" "$version" "$url"
sums=$(cd "$staging" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum)
printf '%s\n' "$sums" >"$staging/SHA256SUMS"
chmod 0755 "$staging"
rm -rf "$dest"
mv "$staging" "$dest"
trap - EXIT

(cd "$dest" && ls -l --time-style=+ | tail -n +2 | awk '{printf "  %-36s %9d bytes\n", $NF, $5}')
echo "release: $dest is ready to be served at $url ($((SECONDS - started)) s)" >&2
