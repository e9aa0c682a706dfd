#!/usr/bin/env bash
# Requests per second that zandrel-sandbox sustains for `agents me`, with its
# state in memory and with --data (an SQLite file), measured two ways:
#   - `zandrel agents me` run in a loop: what an agent's test suite sees,
#     one process start and one connection per request;
#   - curl fetching GET /api/v1/agents/me many times over one kept-alive
#     connection: the sandbox's own cost per request.
# For contrast it also times registrations (writes: one committed
# transaction each with --data) over one connection. Last, it runs the tour
# (which keeps its sandbox's state in a database file) and reports the
# file's size once that sandbox has stopped.
#
#   bash bench/sandbox.sh [runs]     (default 500 requests per figure)
#
# Results go to standard output and to bench/out/sandbox.md.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-500}
out=bench/out
mkdir -p "$out"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target zandrel zandrel-sandbox >/dev/null

work=$(mktemp -d)
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export NO_PROXY="127.0.0.1" no_proxy="127.0.0.1" NO_UPDATE_CHECK=true
export HOME="$work/home" APPDATA="$work/home/appdata" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"

source scripts/start_sandbox.sh
# bench_sandbox ARG...: starts the sandbox and sets $base.
bench_sandbox() {
  if ! start_sandbox build/zandrel-sandbox "$work" "$@"; then
    echo "bench: the sandbox did not start: $(cat "$work/sandbox.err")" >&2
    exit 1
  fi
  base=$sandbox_url
}

stop_sandbox() {
  kill "$sandbox_pid"
  wait "$sandbox_pid" 2>/dev/null || true
  sandbox_pid=""
}

now_ns() { date +%s%N; }

# per_second COUNT START_NS END_NS
per_second() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.0f", n / ((e - s) / 1e9) }'; }

# urls PATH COUNT: the same URL COUNT times, for one curl over one connection.
urls() {
  local i
  for ((i = 0; i < $2; i++)); do printf 'url = "%s%s"\noutput = "/dev/null"\n' "$base" "$1"; done
}

measure() {
  local label=$1
  shift
  bench_sandbox "$@"
  local key
  key=$(curl -sf -X POST "$base/api/v1/agents/register" -H 'Content-Type: application/json' \
    -d '{"name":"Bench","description":"Measures"}' | jq -r .api_key)

  local start end
  start=$(now_ns)
  for ((i = 0; i < runs; i++)); do
    build/zandrel agents me --api-key "$key" --base-url "$base" >/dev/null
  done
  end=$(now_ns)
  local cli
  cli=$(per_second "$runs" "$start" "$end")

  urls /api/v1/agents/me "$runs" >"$work/me.curl"
  start=$(now_ns)
  curl -sf -H "Authorization: Bearer $key" -K "$work/me.curl"
  end=$(now_ns)
  local http
  http=$(per_second "$runs" "$start" "$end")

  urls /api/v1/agents/register "$runs" >"$work/register.curl"
  start=$(now_ns)
  curl -sf -H 'Content-Type: application/json' -d '{"name":"W","description":"D"}' \
    -K "$work/register.curl"
  end=$(now_ns)
  local writes
  writes=$(per_second "$runs" "$start" "$end")
  stop_sandbox
  printf '| %s | %s | %s | %s |\n' "$label" "$cli" "$http" "$writes"
}

{
  echo "Requests per second, $runs requests each ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)):"
  echo
  echo "| State | \`zandrel agents me\` in a loop | GET agents/me, one connection | POST agents/register, one connection |"
  echo "|:---|---:|---:|---:|"
  measure "in memory"
  measure "--data FILE" --data "$work/bench.db"
} | tee "$out/sandbox.md"

# The tour's database: --keep leaves the sandbox running, so that the file
# can be measured after a clean stop (which folds the write-ahead log in).
tour=$(TMPDIR="$work" bash scripts/tour.sh --check --keep)
stop=$(sed -n 's/^# stop it with: //p' <<<"$tour")
tour_pid=$(sed -n 's/^kill \([0-9]*\);.*/\1/p' <<<"$stop")
tour_db=$(sed -n 's/.*rm -rf //p' <<<"$stop")/sandbox.db
kill "$tour_pid"
while kill -0 "$tour_pid" 2>/dev/null; do sleep 0.05; done
records=$(sqlite3 "$tour_db" 'SELECT count(*) FROM records' 2>/dev/null || echo "?")
echo
echo "Database after the tour: $(stat -c %s "$tour_db") bytes, $records records" | tee -a "$out/sandbox.md"
