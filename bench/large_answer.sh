#!/usr/bin/env bash
# Measures a large answer end to end: `zandrel tasks list` fetching a ~100 MB
# JSON array of task-like objects from a loopback server and printing it in
# json, table and raw mode, against `curl -s URL | jq .` on the same answer.
#
#   bench/large_answer.sh [size-in-MB]      (default 100; run from anywhere)
#
# Builds zandrel in build-bench/ (Release, no tests); the generated body is
# kept in bench/out/. The loopback server is python3's http.server serving
# the body as the file api/v1/tasks.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
size_mb="${1:-100}"
build="$root/build-bench"
out="$here/out"
www="$out/www-${size_mb}mb"
mkdir -p "$www/api/v1"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target zandrel >/dev/null

body="$www/api/v1/tasks"
if [[ ! -f "$body" ]]; then
  python3 "$here/generate_tasks.py" "$size_mb" > "$body"
fi
bytes=$(stat -c %s "$body")
echo "body: $body ($bytes bytes)"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$www" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
url="http://127.0.0.1:$port"
for _ in $(seq 100); do
  curl -s -o /dev/null "$url/" && break
  sleep 0.05
done

measure() {  # label, command...
  local label="$1"; shift
  local report
  report=$( { /usr/bin/time -v "$@" > /dev/null; } 2>&1 )
  local wall rss
  wall=$(grep 'Elapsed (wall clock)' <<<"$report" | awk '{print $NF}')
  rss=$(grep 'Maximum resident set size' <<<"$report" | awk '{print $NF}')
  awk -v l="$label" -v w="$wall" -v r="$rss" -v b="$bytes" \
    'BEGIN { printf "%-10s wall %8s   peak RSS %7.1f MB   (%.2f x body)\n", l, w, r / 1024, r * 1024 / b }'
}

export NO_UPDATE_CHECK=true ZANDREL_API_KEY=bench-key
zandrel=("$build/zandrel" tasks list --base-url "$url")
"${zandrel[@]}" --raw | cmp -s - "$body" || { echo "raw output differs from the body" >&2; exit 1; }
measure json    "${zandrel[@]}" --json
measure table   "${zandrel[@]}"
measure raw     "${zandrel[@]}" --raw
measure curl+jq sh -c 'curl -s "$0/api/v1/tasks" | jq .' "$url"
