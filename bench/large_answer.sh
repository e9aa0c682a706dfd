#!/usr/bin/env bash
# Measures printing a large response: time and peak memory of json and table
# output for a ~100 MB array of task-like objects, with jq for comparison.
#
#   bench/large_answer.sh [size-in-MB]      (default 100; run from anywhere)
#
# Builds the library in build-bench/ (Release) and the driver next to it;
# the generated body is kept in bench/out/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
size_mb="${1:-100}"
build="$root/build-bench"
out="$here/out"
mkdir -p "$out"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target zandrel_lib >/dev/null
g++ -std=c++20 -O2 -I"$root/src" "$here/print_file.cpp" \
    "$build/libzandrel_lib.a" -ldl -o "$build/print_file"

body="$out/tasks-${size_mb}mb.json"
if [[ ! -f "$body" ]]; then
  python3 "$here/generate_tasks.py" "$size_mb" > "$body"
fi
bytes=$(stat -c %s "$body")
echo "body: $body ($bytes bytes)"

measure() {  # label, command...
  local label="$1"; shift
  local report
  report=$( { /usr/bin/time -v "$@" > /dev/null; } 2>&1 )
  local wall rss
  wall=$(grep 'Elapsed (wall clock)' <<<"$report" | awk '{print $NF}')
  rss=$(grep 'Maximum resident set size' <<<"$report" | awk '{print $NF}')
  awk -v l="$label" -v w="$wall" -v r="$rss" -v b="$bytes" \
    'BEGIN { printf "%-6s wall %8s   peak RSS %7.1f MB   (%.2f x body)\n", l, w, r / 1024, r * 1024 / b }'
}

measure json  "$build/print_file" "$body" json
measure table "$build/print_file" "$body" table
measure raw   "$build/print_file" "$body" raw
measure jq    sh -c 'exec jq . < "$0"' "$body"
