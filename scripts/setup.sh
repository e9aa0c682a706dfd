#!/usr/bin/env bash
# Installs the build and test dependencies from Debian packages. Safe to run
# again: packages that are already installed are skipped, and apt is only
# consulted when something is missing.
#
#   bash scripts/setup.sh tour   what scripts/run.sh needs: the compiler, CMake,
#                                the libraries, curl and jq
#   bash scripts/setup.sh [all]  that, plus what the test suites and releases
#                                need: GoogleTest, the shells, mingw-w64, Wine,
#                                man, lintian, dpkg-shlibdeps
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
)

case "${1:-all}" in
  tour) packages=("${tour_packages[@]}") ;;
  all) packages=("${tour_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: bash scripts/setup.sh [tour|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing ${#missing[@]} Debian packages (first run only, a few minutes): ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
