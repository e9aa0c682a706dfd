# Sourced by the shell suites (tests/*.sh and tests/windows/*.sh): the count
# of passed checks, the list of failed ones and the summary at the end, so
# that every suite reports alike. It lives below tests/lib/ because
# scripts/test.sh runs each tests/*.sh as a suite.
#   pass [NAME]               a check passed (NAME is printed as "ok NAME")
#   fail NAME [DETAIL]        a check failed: prints NAME and the first
#                             twenty lines of DETAIL
#   expect NAME EXPECTED ACTUAL
#   finish SUITE              prints the summary; exits 1 when a check failed
#   winpath PATH              the Linux path as Wine's Z: drive names it

passed=0
failures=()
pass() { passed=$((passed + 1)); [ $# -eq 0 ] || echo "ok   $1"; }
fail() { failures+=("$1"); echo "FAIL $1"; [ $# -lt 2 ] || printf '%s\n' "$2" | head -20 | sed 's/^/     /'; }
expect() { if [ "$2" = "$3" ]; then pass; else fail "$1" "expected: $2"$'\n'"actual:   $3"; fi; }
finish() {
  if [ ${#failures[@]} -ne 0 ]; then
    echo "$1: $passed checks passed, ${#failures[@]} FAILED:"
    printf '  %s\n' "${failures[@]}"
    exit 1
  fi
  echo "$1: all $passed checks passed"
}
winpath() { echo "Z:${1//\//\\}"; }
