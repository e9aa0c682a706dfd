#!/usr/bin/env bash
# Installs the build and test dependencies from Debian packages. Safe to run
# again: packages that are already installed are skipped, and apt is only
# consulted when something is missing.
#
#   bash scripts/setup.sh tour   what scripts/run.sh needs: the compiler, CMake,
#                                the libraries, curl and jq
#   bash scripts/setup.sh [all]  that, plus what the test suites and releases
#                                need: GoogleTest, the shells, mingw-w64, Wine,
#                                man, lintian, dpkg-shlibdeps, NSIS, the apt repository tools,
#                                and node with the PowerShell grammar (npm
#                                packages pinned in tools/powershell-grammar)
set -euo pipefail

tour_packages=(
  cmake g++ make pkg-config
  libcurl4-openssl-dev rapidjson-dev libcpp-httplib-dev libsqlite3-dev
  curl jq
)
test_packages=(
  libgtest-dev libssl-dev openssl zlib1g-dev python3 time
  bash-completion zsh fish
  g++-mingw-w64-x86-64 wine64
  man-db lintian dpkg-dev
  clang libclang-rt-dev
  nsis apt-utils gnupg nodejs
)
# Debian's nodejs comes without npm; a node from elsewhere may bring its own.
command -v npm >/dev/null || test_packages+=(npm)

case "${1:-all}" in
  tour) packages=("${tour_packages[@]}") ;;
  all) packages=("${tour_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: bash scripts/setup.sh [tour|all]" >&2
    exit 2
    ;;
esac

# The PowerShell grammar for the completion check, as the lock file pins it;
# installed again only when the lock file changes.
install_grammar() {
  local folder
  folder=$(cd "$(dirname "$0")/.." && pwd)/tools/powershell-grammar
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json"; then
    echo "Installing the PowerShell grammar (npm ci in tools/powershell-grammar)" >&2
    (cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json"
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing ${#missing[@]} Debian packages (first run only, a few minutes): ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ "${1:-all}" = all ]; then install_grammar; fi
