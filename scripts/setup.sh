#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Safe to run
# again: packages that are already installed are skipped, and apt is only
# consulted when something is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libcurl4-openssl-dev rapidjson-dev libcpp-httplib-dev libgtest-dev
  bash-completion zsh fish jq curl python3 time
  g++-mingw-w64-x86-64 wine64
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
