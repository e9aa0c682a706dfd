#!/usr/bin/env bash
# Start-up time of zandrel for runs that send no request, against a trivial
# C++ program built with the same compiler flags, and against the same
# trivial program linked with libcurl and with libcrypto. Also checks that
# such runs never load libcurl or libcrypto (both are opened only when a
# request is sent or a release signature checked). Uses hyperfine (installed with apt-get when missing) or, failing
# that, a timed loop.
#
#   bash bench/startup.sh [runs]        (default 300 runs per command)
#
# Results go to standard output and to bench/out/startup.md.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-300}
build=build
out=bench/out
mkdir -p "$out"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target zandrel >/dev/null

# The flags the build uses for zandrel's own sources.
flags=$(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/zandrel.dir/flags.make" 2>/dev/null || true)
flags=${flags:--O3 -DNDEBUG -std=c++20}
# ...and its link options (the C++ runtime is linked in statically).
link_flags="-static-libstdc++ -static-libgcc"
curl_include=$(dirname "$(dirname "$(find /usr/include -name curl.h -path '*curl/curl.h' | head -n 1)")")
# shellcheck disable=SC2086
g++ $flags $link_flags bench/trivial.cpp -o "$out/trivial"
# shellcheck disable=SC2086
g++ $flags $link_flags -DLINK_CURL -I"$curl_include" bench/trivial.cpp -o "$out/trivial-curl" -lcurl
# shellcheck disable=SC2086
g++ $flags $link_flags -DLINK_CRYPTO bench/trivial.cpp -o "$out/trivial-crypto" -lcrypto

commands=(
  "$build/zandrel --help"
  "$build/zandrel version"
  "$build/zandrel __complete tasks list --"
  "$out/trivial"
  "$out/trivial-curl"
  "$out/trivial-crypto"
)

echo "== libcurl or libcrypto loaded? (LD_DEBUG=libs)"
loads() { LD_DEBUG=libs "${@:2}" 2>&1 >/dev/null | grep -c "$1" || true; }
status=0
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086
  curl=$(loads libcurl $command)
  # shellcheck disable=SC2086
  crypto=$(loads libcrypto $command)
  echo "  $command: libcurl $([ "$curl" -gt 0 ] && echo yes || echo no)," \
       "libcrypto $([ "$crypto" -gt 0 ] && echo yes || echo no)"
  case "$command" in
    "$build/zandrel"*) [ "$curl" -eq 0 ] && [ "$crypto" -eq 0 ] || status=1 ;;
    *trivial-curl) [ "$curl" -gt 0 ] || { echo "  (the check failed to see libcurl)"; status=1; } ;;
    *trivial-crypto) [ "$crypto" -gt 0 ] || { echo "  (the check failed to see libcrypto)"; status=1; } ;;
  esac
done
[ "$status" -eq 0 ] || { echo "a zandrel run that sends nothing loaded libcurl or libcrypto" >&2; exit 1; }

if ! command -v hyperfine >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    (export DEBIAN_FRONTEND=noninteractive
     apt-get install -y -qq hyperfine >/dev/null 2>&1 ||
       { apt-get update -qq >/dev/null && apt-get install -y -qq hyperfine >/dev/null; }) || true
  fi
fi

echo "== start-up time, $runs runs each"
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs "$runs" --export-markdown "$out/startup.md" "${commands[@]}"
else
  echo "(hyperfine unavailable: timed loop, mean per run)"
  {
    echo "| Command | Mean [ms] |"
    echo "|:---|---:|"
    for command in "${commands[@]}"; do
      start=$(date +%s%N)
      for ((i = 0; i < runs; i++)); do $command >/dev/null; done
      end=$(date +%s%N)
      awk -v c="$command" -v t=$((end - start)) -v n="$runs" \
        'BEGIN { printf "| `%s` | %.2f |\n", c, t / n / 1e6 }'
    done
  } | tee "$out/startup.md"
fi
