#!/usr/bin/env bash
# Installation and Linux packages, from the release build in build/:
#   - `cmake --install` into a temporary prefix: the program runs, every
#     manual page renders without a warning, zandrel(1) documents the
#     environment, files and exit status, and bash (with bash-completion),
#     zsh and fish complete from the installed completion files alone;
#   - a libcurl that cannot be loaded gives an error naming the package;
#   - CPack's .deb: its name and control fields, no lintian error, and
#     installed with dpkg into a throw-away root it runs; the tarball holds
#     the same tree as the installation with the sandbox;
#   - the sandbox's .deb: control fields with the libraries the build found,
#     no lintian error, unpacked into a throw-away root its program runs,
#     its manual page renders and names every option and endpoint of
#     --help, the README's ready check ends, also when the port is taken;
#   - installed documentation names no file that is not installed.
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
source tests/lib/checks.sh

export NO_UPDATE_CHECK=true XDG_CONFIG_HOME=$work/config HOME=$work/home
unset ZANDREL_API_KEY
mkdir -p "$HOME"

echo "-- cmake --install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expect "the installed program prints its version" "$version" "$("$prefix/bin/zandrel" version 2>&1)"
expect "the sandbox is not installed by default" "" "$(ls "$prefix/bin" | grep -v '^zandrel$' || true)"
expect "the README's installed parts are installed" "" \
  "$(cmp "$build/generated/doc/README.md" "$prefix/share/doc/zandrel/README.md" 2>&1)"
grep -q '^## For scripts and agents$' "$prefix/share/doc/zandrel/README.md" ||
  fail "the installed README holds the section for scripts and agents"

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
  "NAME SYNOPSIS DESCRIPTION OPTIONS REQUEST EXAMPLES SEE ALSO" \
  "$(grep -E '^[A-Z][A-Z ]+$' <<<"$leaf" | paste -sd ' ')"
expect "zandrel-tasks-list(1) names its request and where each option goes" \
  "GET /api/v1/tasks|product_id|Query parameter from --product-id; left out when empty." \
  "$(sed -n '/^REQUEST$/,/^EXAMPLES$/p' <<<"$leaf" | sed 's/^ *//' | grep -E '^(GET|product_id|Query parameter from --product-id)' | paste -sd '|')"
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
full=$work/full
cmake --install "$build" --prefix "$full" >/dev/null
cmake --install "$build" --prefix "$full" --component sandbox >/dev/null
mkdir -p "$work/tarball"
tar -xzf "$tarball" -C "$work/tarball"
expect "the tarball holds the program's and the sandbox's tree under zandrel-$version-linux-x64/" \
  "$(cd "$full" && find . -type f | sort)" \
  "$(cd "$work/tarball/zandrel-$version-linux-x64" && find . -type f | sort)"
expect "the tarball's program runs" "$version" \
  "$("$work/tarball/zandrel-$version-linux-x64/bin/zandrel" version 2>&1)"
expect "the tarball's sandbox runs" "0" \
  "$("$work/tarball/zandrel-$version-linux-x64/bin/zandrel-sandbox" --help >/dev/null 2>&1; echo $?)"

echo "-- the sandbox's package"
sandbox_deb=$build/packages/zandrel-sandbox_${version}_amd64.deb
[ -f "$sandbox_deb" ] || fail "CPack wrote $(basename "$sandbox_deb")"
expect "the sandbox package's control fields" "zandrel-sandbox $version amd64 devel" \
  "$(dpkg-deb -f "$sandbox_deb" Package Version Architecture Section | sed 's/^[A-Za-z]*: //' | paste -sd ' ')"
# Depends comes from dpkg-shlibdeps: one package per library the program
# is linked with.
depends=$(dpkg-deb -f "$sandbox_deb" Depends)
for library in libc6 libsqlite3-0 libstdc++6; do
  sed 's/, /\n/g; s/ ([^)]*)//g' <<<"$depends" | grep -Fqx "$library" ||
    fail "the sandbox depends on $library" "Depends: $depends"
done
expect "the sandbox package's summary" "local stand-in for the Zandrel platform, for offline tests" \
  "$(dpkg-deb -f "$sandbox_deb" Description | head -1)"
lintian_errors=$(lintian --tag-display-limit 0 "$sandbox_deb" 2>&1 | grep '^E:' || true)
expect "lintian reports no error for the sandbox package" "" "$lintian_errors"
expect "the sandbox package installs what cmake --install --component sandbox does, under /usr" \
  "$(cd "$full" && find . -type f | grep -Fxv -f <(cd "$prefix" && find . -type f) | sort)" \
  "$(dpkg-deb -c "$sandbox_deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr|.|' | sort)"

# Unpacked into a throw-away root, with its control fields beside it.
sandbox_root=$work/sandbox-root
dpkg-deb -x "$sandbox_deb" "$sandbox_root"
dpkg-deb -e "$sandbox_deb" "$sandbox_root/DEBIAN"
expect "the control file names the package" "Package: zandrel-sandbox" \
  "$(grep '^Package:' "$sandbox_root/DEBIAN/control")"
expect "the unpacked sandbox's --help is the build's" "$("$build/zandrel-sandbox" --help)" \
  "$("$sandbox_root/usr/bin/zandrel-sandbox" --help 2>&1)"
sandbox_page=$sandbox_root/usr/share/man/man1/zandrel-sandbox.1.gz
expect "zandrel-sandbox(1) renders without warnings" "" \
  "$(MANWIDTH=80 man --warnings -l "$sandbox_page" 2>&1 >/dev/null)"
rendered=$(MANWIDTH=200 man -l "$sandbox_page" 2>/dev/null)
expect "zandrel-sandbox(1) has the sections of its page" \
  "NAME SYNOPSIS DESCRIPTION OPTIONS ENDPOINTS EXIT STATUS FILES SEE ALSO" \
  "$(grep -E '^[A-Z][A-Z ]+$' <<<"$rendered" | paste -sd ' ')"
# The page and --help come from the same tables: every option and endpoint
# that --help names is on the page.
while read -r option; do
  grep -qE "^ +(-h, )?$option( |$)" <<<"$rendered" || fail "zandrel-sandbox(1) explains $option"
done < <("$build/zandrel-sandbox" --help | sed -n 's/^  \(-h, \)\{0,1\}\(--[a-z-]*\).*/\2/p')
while read -r method path; do
  grep -qE "^ +$method $path( {2,}|$)" <<<"$rendered" || fail "zandrel-sandbox(1) lists $method $path"
done < <("$build/zandrel-sandbox" --help | sed -n 's/^  \(GET\|POST\|DELETE\) \([^ ]*\) .*/\1 \2/p')
for path in /api/v1/agents/register /api/v1/payments/links/:id; do
  grep -qE "^ +(GET|POST) $path\$" <<<"$rendered" || fail "zandrel-sandbox(1) lists $path"
done

# The ready check of the installed README, run as written: it ends with the
# address, or, when the port is taken, with the sandbox's reason.
ready_check=$(sed -n '/^    zandrel-sandbox --port 0 > sandbox.out/,/^    esac$/s/^    //p' \
  "$sandbox_root/usr/share/doc/zandrel-sandbox/README.md")
[ -n "$ready_check" ] || fail "the installed README holds the ready check"
mkdir -p "$work/ready"
ready=$(cd "$work/ready" && PATH=$sandbox_root/usr/bin:$PATH timeout 20 bash -c "$ready_check"'
  echo "BASE=$BASE"; curl -sS --noproxy "*" "$BASE/sandbox/clock" >/dev/null && echo answers; kill "$pid"' 2>&1)
grep -qx 'BASE=http://127.0.0.1:[0-9]*' <<<"$ready" || fail "the ready check gives the address" "$ready"
grep -qx 'answers' <<<"$ready" || fail "the sandbox answers at the address" "$ready"
"$sandbox_root/usr/bin/zandrel-sandbox" --port 0 >"$work/busy.out" 2>/dev/null &
busy_pid=$!
for _ in $(seq 100); do read -r line <"$work/busy.out" 2>/dev/null && break; sleep 0.05; done
busy_port=${line##*:}
status=0
ready=$(cd "$work/ready" && PATH=$sandbox_root/usr/bin:$PATH timeout 20 bash -c "${ready_check/--port 0/--port $busy_port}" 2>&1) ||
  status=$?
kill "$busy_pid"
expect "with the port taken the ready check ends at once with the reason" \
  "1 the sandbox did not start: zandrel-sandbox: cannot listen on 127.0.0.1:$busy_port: Address already in use" \
  "$status $ready"

echo "-- the Windows read-me on the sandbox"
for words in "runs under Linux" "or under WSL" "zandrel-sandbox_VERSION_amd64.deb" \
  "zandrel --base-url http://127.0.0.1:8787 agents register"; do
  grep -qF "$words" packaging/windows/README.txt || fail "the Windows README.txt says: $words"
done

echo "-- installed documentation names only installed files"
# Links and source-tree paths (scripts/, build/, sandbox/...) in the
# installed Markdown and text files.
while IFS= read -r doc; do
  folder=$(dirname "$doc")
  while IFS= read -r target; do
    [ -e "$folder/${target%%#*}" ] || fail "$(basename "$folder")/$(basename "$doc") links to $target, which is not installed"
  done < <(grep -o '](\([^)]*\))' "$doc" | sed 's/^](\(.*\))$/\1/' | grep -Ev '^(#|[a-z]+:)' || true)
  source_paths=$(grep -nE '(^|[^/[:alnum:]._-])(scripts|build|sandbox|docs|src|tests|tools|packaging|bench|fuzz)/' "$doc" || true)
  expect "$(basename "$folder")/$(basename "$doc") names no file of the source tree" "" "$source_paths"
done < <(find "$full/share/doc" -name '*.md'; echo "$root/packaging/windows/README.txt")
expect "the installed manual pages name no file of the source tree" "" \
  "$(zgrep -lE '(^|[^/[:alnum:]._-])(scripts|build|sandbox|docs|src|tests|tools|packaging|bench|fuzz)/' \
     "$full"/share/man/man1/*.1.gz || true)"

finish install
