#!/usr/bin/env bash
# The main job: installs what is missing, builds the program and the local
# sandbox, and runs the tour (scripts/tour.sh), which walks an agent through
# the platform against the sandbox and shows each command's real output.
# Options are passed on to the tour (--check prints one line per step).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "Building zandrel and zandrel-sandbox in build/ ..." >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target zandrel zandrel-sandbox >/dev/null
exec bash scripts/tour.sh "$@"
