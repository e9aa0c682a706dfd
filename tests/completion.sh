#!/usr/bin/env bash
# Shell completion in real shells: loads the scripts of `zandrel completion`
# into bash (with bash-completion), zsh and fish and checks what TAB offers;
# checks the PowerShell script and the completion-request command; checks
# that a completion request with a fresh update cache does not load libcurl.
# The checks themselves are in tests/completion/shells.py.
#
#   bash tests/completion.sh [-v] [build folder]     (default: build)
#
# -v lists every check; otherwise only failures and the count per part.
#
# Needs build/zandrel and build/libzandrel_lib.a (a release build). Builds a
# variant of the program whose download-server address is a loopback port
# nobody listens on, so that the update notice really runs.
set -euo pipefail
cd "$(dirname "$0")/.."

verbose=()
if [ "${1:-}" = -v ]; then verbose=(--verbose); shift; fi
build=${1:-build}
for file in "$build/zandrel" "$build/libzandrel_lib.a"; do
  [ -e "$file" ] || { echo "completion: $file is missing; build first" >&2; exit 1; }
done
for tool in bash zsh fish python3; do
  command -v "$tool" >/dev/null || { echo "completion: $tool is not installed" >&2; exit 1; }
done
[ -f /usr/share/bash-completion/bash_completion ] ||
  { echo "completion: the bash-completion package is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Same library, only the build-time settings differ.
cmake "-DOUTPUT=$work/settings.cpp" -DVERSION=1.0.0 -DDOWNLOAD_BASE_URL=http://127.0.0.1:1 \
  -DDEFAULT_BASE_URL=http://127.0.0.1:1 -P cmake/build_settings.cmake
g++ -std=c++20 -O2 -Isrc src/main.cpp "$work/settings.cpp" "$build/libzandrel_lib.a" -ldl \
  -o "$work/zandrel-notice"

python3 tests/completion/shells.py --program "$build/zandrel" \
  --notice-program "$work/zandrel-notice" --work "$work" "${verbose[@]}"
