#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets of fuzz/ with clang, every object
# under AddressSanitizer and UndefinedBehaviorSanitizer, in build-fuzz/, and
# runs each target for a bounded time, starting from its checked-in seeds in
# fuzz/corpus/<target>/. Inputs the fuzzer finds on the way go to a
# temporary folder and are dropped; the seeds are only read.
#
#   bash tests/fuzz.sh [target...]        (default: every target)
#
# ZANDREL_FUZZ_SECONDS   time per target (default 20)
# ZANDREL_FUZZ_JOBS      targets run at once (default: the number of cores)
#
# A target that crashes, trips a sanitizer or fails one of its expectations
# fails the suite; the input is kept in build-fuzz/findings/ and the line
# to replay it is printed. Such an input becomes a seed in
# fuzz/corpus/<target>/ and a unit test beside the code it broke.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${ZANDREL_FUZZ_SECONDS:-20}
jobs=${ZANDREL_FUZZ_JOBS:-$(nproc)}
build=build-fuzz
command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed" >&2; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZANDREL_FUZZ=ON \
  -DZANDREL_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
binaries=()
for target in "${targets[@]}"; do binaries+=("fuzz_$target"); done
cmake --build "$build" -j "$(nproc)" --target "${binaries[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$build/findings
mkdir -p "$findings"

# One target: its log in $work, its verdict in $work/<target>.status.
run_target() {
  local target=$1
  mkdir -p "$work/$target"
  local status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

running=0
for target in "${targets[@]}"; do
  [ -d "fuzz/corpus/$target" ] || { echo "fuzz: no seeds for $target" >&2; exit 1; }
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  log=$work/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$(cat "$work/$target.status")" = 0 ]; then
    echo "fuzz $target: ${runs:-?} runs in ${seconds}s, nothing found"
  else
    failed=1
    echo "fuzz $target: FAILED after ${runs:-?} runs" >&2
    grep -E "ERROR|runtime error|expectation failed|SUMMARY" "$log" | head -n 5 >&2 || true
    artifact=$(sed -n "s/.*Test unit written to //p" "$log" | tail -n 1)
    if [ -n "$artifact" ]; then
      echo "  input: $artifact" >&2
      echo "  replay: $build/fuzz/fuzz_$target $artifact" >&2
    else
      tail -n 20 "$log" >&2
    fi
  fi
done
exit "$failed"
