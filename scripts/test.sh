#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# end-to-end tests, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the suites in tests/ (each tests/*.sh is run;
# tests/release.sh cuts a release in build-release/ and self-updates to it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

echo "== build (release)"
# Tests on explicitly: scripts/run.sh configures the same folder without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
echo "== unit and end-to-end tests"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZANDREL_SANITIZE=ON -DZANDREL_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

for suite in tests/*.sh; do
  [ -e "$suite" ] || continue
  echo "== $suite"
  bash "$suite"
done
echo "all tests passed"
