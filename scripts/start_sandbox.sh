# Sourced by the tour, the Windows suite and the sandbox benchmark: starts
# zandrel-sandbox on a free loopback port and waits, at most ten seconds, for
# the line it writes once the port is bound.
#   start_sandbox BINARY WORK_DIR [ARG...]
# Sets sandbox_pid and sandbox_url. Returns 1, with sandbox_url empty, when
# the sandbox did not start; what it said is in WORK_DIR/sandbox.err.
start_sandbox() {
  local bin=$1 dir=$2 line
  shift 2
  "$bin" --port 0 "$@" >"$dir/sandbox.out" 2>"$dir/sandbox.err" &
  sandbox_pid=$!
  sandbox_url=""
  for _ in $(seq 200); do
    # Only a whole line counts: read fails until the line feed is there.
    if read -r line <"$dir/sandbox.out" 2>/dev/null && [[ "$line" == "listening on "* ]]; then
      sandbox_url=${line#listening on }
      return 0
    fi
    kill -0 "$sandbox_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
