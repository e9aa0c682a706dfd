#!/usr/bin/env bash
# The main job: installs what is missing (only what the tour needs), builds
# the program and the local sandbox, and runs the tour (scripts/tour.sh),
# which walks an agent through the platform against the sandbox and shows
# each command's real output. Options are passed on to the tour (--check
# prints one line per step).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "Checking the Debian packages the tour needs ..." >&2
bash scripts/setup.sh tour
echo "Configuring the build in build/ ..." >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=OFF >/dev/null
echo "Building zandrel and zandrel-sandbox (a few minutes the first time) ..." >&2
cmake --build build -j "$(nproc)" --target zandrel zandrel-sandbox >/dev/null
echo "Starting the tour ..." >&2
exec bash scripts/tour.sh "$@"
