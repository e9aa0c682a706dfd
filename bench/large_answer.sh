#!/usr/bin/env bash
# Measures large answers end to end: `zandrel tasks list` fetching a JSON
# array from a loopback server and printing it in json, table and raw mode to
# /dev/null, against `curl -s URL | jq .` and `curl -s URL > /dev/null` on
# the same answer. Two bodies: ~100 MB of task-like objects and ~50 MB of
# short objects {"id":N,"done":true,"tag":"xy"}; then a small answer of a
# few KB.
#
#   bench/large_answer.sh [rounds]      (default 3; run from anywhere)
#
#   ZANDREL=path     measure that binary instead of building one (to compare
#                    two builds on the same bodies)
#   TASKS_MB=100 SHORT_MB=50    the sizes of the two bodies
#
# Each round runs every command once, in turn (json, table, raw, curl | jq,
# curl), so that a ratio compares runs made at nearly the same time: the
# ratios are the medians of the per-round ratios, the times the medians of
# the rounds, the peaks the largest resident set seen. Wall time comes from
# date, peak memory from /usr/bin/time. The loopback server is python3's
# http.server serving each body as the file api/v1/tasks; the bodies are
# generated once into bench/out/ (generate_tasks.py). Without ZANDREL it
# builds zandrel in build-bench/ (Release, no tests).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
rounds="${1:-3}"
out="$here/out"
mkdir -p "$out"

for tool in curl jq python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/setup.sh" >&2; exit 1; }
done

if [[ -z "${ZANDREL:-}" ]]; then
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target zandrel >/dev/null
  ZANDREL="$build/zandrel"
fi

# make_body <folder> <MB> [short]: the body as <folder>/api/v1/tasks.
make_body() {
  mkdir -p "$1/api/v1"
  [[ -f "$1/api/v1/tasks" ]] || python3 "$here/generate_tasks.py" "$2" ${3:-} > "$1/api/v1/tasks"
}
tasks_www="$out/www-tasks-${TASKS_MB:-100}mb"
short_www="$out/www-short-${SHORT_MB:-50}mb"
small_www="$out/www-small"
make_body "$tasks_www" "${TASKS_MB:-100}"
make_body "$short_www" "${SHORT_MB:-50}" short
make_body "$small_www" 0.004

servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT
# serve <folder>: starts a loopback server for it and prints its URL.
serve() {
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory "$1" "$port" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.05
  done
  echo "http://127.0.0.1:$port"
}

export NO_UPDATE_CHECK=true ZANDREL_API_KEY=bench-key
results=$(mktemp)
peak_file=$(mktemp)
trap 'rm -f "$results" "$peak_file"; for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT

# run <body label> <round> <command label> <command...>: one timed run.
run() {
  local body=$1 round=$2 label=$3
  shift 3
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$peak_file" -f %M "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$body $round $label $(( (end - start) / 1000 )) $(tail -n 1 "$peak_file")" >> "$results"
}

# measure <label> <folder> <url>: the rounds on one body, then its table.
measure() {
  local label=$1 www=$2 url=$3
  local bytes
  bytes=$(stat -c %s "$www/api/v1/tasks")
  local zandrel=("$ZANDREL" tasks list --base-url "$url")
  "${zandrel[@]}" --raw | cmp -s - "$www/api/v1/tasks" || { echo "raw output differs from the body" >&2; exit 1; }
  for round in $(seq "$rounds"); do
    run "$label" "$round" json "${zandrel[@]}" --json
    run "$label" "$round" table "${zandrel[@]}"
    run "$label" "$round" raw "${zandrel[@]}" --raw
    run "$label" "$round" jq sh -c 'curl -s "$0/api/v1/tasks" | jq .' "$url"
    run "$label" "$round" curl sh -c 'curl -s "$0/api/v1/tasks" > /dev/null' "$url"
  done
  echo
  echo "$label body: $bytes bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }')), $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
  awk -v body="$label" -v bytes="$bytes" '
    function median(list,   n, a, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function seconds(us) { return us >= 1e6 ? sprintf("%.2f s", us / 1e6) : sprintf("%.3f s", us / 1e6) }
    $1 == body { wall[$3] = wall[$3] " " $4; at[$3, $2] = $4; if ($5 > peak[$3]) peak[$3] = $5; rounds[$2] = 1 }
    END {
      printf "| mode | zandrel | peer | ratio | peak memory |\n|---|---|---|---|---|\n"
      split("json table raw", modes, " ")
      for (m = 1; m <= 3; m++) {
        mode = modes[m]; peer = mode == "raw" ? "curl" : "jq"
        ratios = ""
        for (r in rounds) ratios = ratios " " at[peer, r] / at[mode, r]
        ratio = median(ratios)
        verdict = ratio >= 1 ? sprintf("%.1fx faster", ratio) : sprintf("%.2fx slower", 1 / ratio)
        mib = peak[mode] / 1024
        memory = sprintf("%.1f MiB = %.2fx body = body + %.1f MiB", mib, peak[mode] * 1024 / bytes, mib - bytes / 1048576)
        printf "| %s | %s | %s %s | %s | %s |\n", mode, seconds(median(wall[mode])),
          peer == "jq" ? "`curl -s URL | jq .`" : "`curl -s URL > /dev/null`", seconds(median(wall[peer])), verdict, memory
      }
      printf "(peaks of the peers: curl | jq %.1f MiB, curl %.1f MiB)\n", peak["jq"] / 1024, peak["curl"] / 1024
    }' "$results"
}

echo "zandrel: $ZANDREL"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
measure tasks "$tasks_www" "$(serve "$tasks_www")"
measure short "$short_www" "$(serve "$short_www")"

# A small answer: the median of many runs, each a whole process.
small_url=$(serve "$small_www")
echo
echo "small answer: $(stat -c %s "$small_www/api/v1/tasks") bytes, 40 runs each"
for mode in --json ""; do
  times=()
  for _ in $(seq 40); do
    start=$(date +%s%N)
    "$ZANDREL" tasks list --base-url "$small_url" $mode >/dev/null
    times+=($(( ($(date +%s%N) - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v m="${mode:-table}" '{ t[NR] = $1 } END { printf "  %-7s median %.1f ms\n", m, t[int((NR + 1) / 2)] / 1000 }'
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
