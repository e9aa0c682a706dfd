#!/usr/bin/env bash
# Installation and Linux packages, from the release build in build/:
#   - `cmake --install` into a temporary prefix: the program runs, every
#     manual page renders without a warning, zandrel(1) documents the
#     environment, files and exit status, and bash (with bash-completion),
#     zsh and fish complete from the installed completion files alone;
#   - a libcurl that cannot be loaded gives an error naming the package;
#   - CPack's .deb: its name and control fields, no lintian error, and
#     installed with dpkg into a throw-away root it runs; the tarball holds
#     the same tree as the installation.
#
#   bash tests/install.sh [build folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
for tool in man lintian dpkg dpkg-deb cpack python3; do
  command -v "$tool" >/dev/null || { echo "install: $tool is missing; run: bash scripts/setup.sh" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || { echo "install: $build is not configured; build first" >&2; exit 1; }
cmake --build "$build" -j 2 --target zandrel-installed-files >/dev/null
version=$(sed -n 's/^ZANDREL_VERSION:STRING=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failures=()
pass() { passed=$((passed + 1)); }
fail() { failures+=("$1"); echo "FAIL $1"; [ $# -lt 2 ] || printf '%s\n' "$2" | head -20 | sed 's/^/     /'; }
# expect NAME EXPECTED ACTUAL
expect() { if [ "$2" = "$3" ]; then pass; else fail "$1" "expected: $2"$'\n'"actual:   $3"; fi; }

export NO_UPDATE_CHECK=true XDG_CONFIG_HOME=$work/config HOME=$work/home
unset ZANDREL_API_KEY
mkdir -p "$HOME"

echo "-- cmake --install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expect "the installed program prints its version" "$version" "$("$prefix/bin/zandrel" version 2>&1)"
expect "the sandbox is not installed by default" "" "$(ls "$prefix/bin" | grep -v '^zandrel$' || true)"
expect "the README is installed" "" "$(cmp README.md "$prefix/share/doc/zandrel/README.md" 2>&1)"

pages=("$prefix"/share/man/man1/*.1.gz)
expect "a manual page per command ($build/zandrel-docs lists them)" \
  "$("$build/zandrel-docs" man "$work/pages" && ls "$work/pages" | sed 's/$/.gz/')" \
  "$(ls "$prefix/share/man/man1")"
for page in "${pages[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  expect "$(basename "$page") renders without warnings" "" "$warnings"
done
main_page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/zandrel.1.gz" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ENVIRONMENT FILES "EXIT STATUS" "SEE ALSO"; do
  grep -qx "$heading" <<<"$main_page" || fail "zandrel(1) has the section $heading"
done
for word in ZANDREL_API_KEY CI NO_UPDATE_CHECK ZANDREL_COMPLETION_DESCRIPTIONS XDG_CONFIG_HOME APPDATA \
  HTTPS_PROXY config.json update-check.json; do
  grep -qw "$word" <<<"$main_page" || fail "zandrel(1) mentions $word"
done
leaf=$(MANWIDTH=80 man -l "$prefix/share/man/man1/zandrel-tasks-list.1.gz" 2>/dev/null)
expect "zandrel-tasks-list(1) has the sections of a command page" \
  "NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES SEE ALSO" \
  "$(grep -E '^[A-Z][A-Z ]+$' <<<"$leaf" | paste -sd ' ')"
expect "zandrel-tasks-list(1)'s synopsis is the usage line" "       zandrel tasks list [flags]" \
  "$(sed -n '/^SYNOPSIS$/{n;p}' <<<"$leaf")"

echo "-- completion from the installed files (bash, zsh, fish)"
if python3 tests/completion/shells.py --installed "$prefix" --work "$work/shells"; then pass; else
  fail "completion from the installed files"
fi

echo "-- a libcurl that cannot be loaded"
mkdir -p "$work/badlib"
echo "not a library" >"$work/badlib/libcurl.so.4"
expect "the error names the package to install" \
  "Error: request failed: Get \"http://127.0.0.1:1/api/v1/agents/me\": cannot load the HTTPS library: $work/badlib/libcurl.so.4: file too short; install the libcurl4 package" \
  "$(LD_LIBRARY_PATH=$work/badlib "$prefix/bin/zandrel" agents me --api-key k --base-url http://127.0.0.1:1 2>&1)"

echo "-- packages (CPack): .deb and tarball"
rm -rf "$build/packages"
(cd "$build" && cpack -G "DEB;TGZ" >/dev/null)
deb=$build/packages/zandrel_${version}_amd64.deb
tarball=$build/packages/zandrel-$version-linux-x64.tar.gz
for file in "$deb" "$tarball"; do [ -f "$file" ] || fail "CPack wrote $(basename "$file")"; done
expect "the package's control fields" \
  "zandrel $version amd64 libc6 (>= 2.36), libcurl4" \
  "$(dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^[A-Za-z]*: //' | paste -sd ' ')"
contents=$(dpkg-deb -c "$deb")
for doc in copyright changelog.gz; do
  grep -q "\./usr/share/doc/zandrel/$doc\$" <<<"$contents" || fail "the package holds $doc"
done
lintian_errors=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep '^E:' || true)
expect "lintian reports no error" "" "$lintian_errors"

# A throw-away root with an empty package database.
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/log"
: >"$target/var/lib/dpkg/status"
: >"$target/var/lib/dpkg/available"
if dpkg --root="$target" --force-not-root --force-depends --force-script-chrootless \
  --log=/dev/null -i "$deb" >"$work/dpkg.out" 2>&1; then pass; else
  fail "dpkg -i into a throw-away root" "$(cat "$work/dpkg.out")"
fi
expect "dpkg records the package as installed" "install ok installed $version" \
  "$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status} ${Version}' zandrel 2>&1)"
expect "the packaged program runs" "$version" "$("$target/usr/bin/zandrel" version 2>&1)"
expect "the package installs what cmake --install does, under /usr" \
  "$(cd "$prefix" && find . -type f | sort)" "$(cd "$target/usr" && find . -type f | sort)"
mkdir -p "$work/tarball"
tar -xzf "$tarball" -C "$work/tarball"
expect "the tarball holds the same tree under zandrel-$version-linux-x64/" \
  "$(cd "$prefix" && find . -type f | sort)" \
  "$(cd "$work/tarball/zandrel-$version-linux-x64" && find . -type f | sort)"
expect "the tarball's program runs" "$version" \
  "$("$work/tarball/zandrel-$version-linux-x64/bin/zandrel" version 2>&1)"

if [ ${#failures[@]} -ne 0 ]; then
  echo "install: $passed checks passed, ${#failures[@]} FAILED:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "install: all $passed checks passed"
