#!/usr/bin/env bash
# The tour of scripts/tour.sh against the built program and sandbox: every
# step's outcome holds, the sandbox is stopped at the end (also after a
# failed step or a signal), the user's own configuration stays as it was,
# and a wrong answer or a failing command stops the tour at the right step.
# The stand-ins' bodies below are single-quoted on purpose.
# shellcheck disable=SC2016
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)

for bin in build/zandrel build/zandrel-sandbox; do
  [ -x "$bin" ] || { echo "tests/tour.sh: $bin is missing; build first" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $current: $1" >&2
  failures=$((failures + 1))
}

# A user with a configuration of their own, which the tour must not touch.
user="$scratch/user"
mkdir -p "$user/.config/zandrel" "$user/appdata/zandrel"
printf '{\n  "api_key": "zdr_users_own_key",\n  "base_url": "https://example.invalid"\n}' \
  | tee "$user/.config/zandrel/config.json" >"$user/appdata/zandrel/config.json"
user_tree() { (cd "$user" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N && find . -type f -exec sha256sum {} +) }
user_tree >"$scratch/user.before"

# run_tour OUT ERR ARG...: the tour as the user would run it (own home,
# own key in the environment), with a private TMPDIR to see what it leaves.
run_tour() {
  local out=$1 err=$2
  shift 2
  rm -rf "$scratch/tmp" && mkdir "$scratch/tmp"
  HOME="$user" XDG_CONFIG_HOME="$user/.config" APPDATA="$user/appdata" TMPDIR="$scratch/tmp" \
    ZANDREL_API_KEY=zdr_users_env_key bash scripts/tour.sh "$@" >"$out" 2>"$err"
}

# expect_stopped URL: nothing listens on URL any more (curl: cannot connect).
expect_stopped() {
  if [ -z "$1" ]; then
    fail "the tour did not name the sandbox's address"
    return
  fi
  curl -s --noproxy '*' -o /dev/null --max-time 5 "$1/"
  local status=$?
  [ "$status" = 7 ] || fail "the sandbox at $1 still answers (curl status $status)"
}

expect_clean() {
  user_tree >"$scratch/user.after"
  cmp -s "$scratch/user.before" "$scratch/user.after" ||
    fail "the user's configuration folder changed: $(diff "$scratch/user.before" "$scratch/user.after")"
  [ -z "$(ls -A "$scratch/tmp")" ] || fail "temporary files left: $(ls -A "$scratch/tmp")"
}

# run_fake NAME BODY STATUS: the checked tour with a stand-in for zandrel
# that runs BODY first, and its exit status must be STATUS. BODY may decide
# the outcome itself, otherwise the real program runs. BODY is kept in single
# quotes so that its $1 and $2 are the stand-in's own arguments.
run_fake() {
  {
    echo '#!/usr/bin/env bash'
    echo "$2"
    echo "exec '$root/build/zandrel' \"\$@\""
  } >"$scratch/$1"
  chmod +x "$scratch/$1"
  ZANDREL_BIN="$scratch/$1" run_tour "$scratch/out" "$scratch/err" --check
  local status=$?
  [ "$status" = "$3" ] || fail "exit status $status, expected $3"
}

sandbox_of_check() { sed -n 's/^# sandbox //p' "$1"; }

current="the checked tour"
run_tour "$scratch/out" "$scratch/err" --check
status=$?
if [ "$status" != 0 ]; then
  fail "exit status $status: $(cat "$scratch/err")"
fi
[ "$(grep -c '^ok [0-9]' "$scratch/out")" = 16 ] || fail "expected 16 checked steps: $(cat "$scratch/out")"
tail -n 1 "$scratch/out" | grep -qx 'ok - tour complete, sandbox stopped' || fail "no closing line"
expect_stopped "$(sandbox_of_check "$scratch/out")"
expect_clean

current="the shown tour"
run_tour "$scratch/out" "$scratch/err"
status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$scratch/err")"
for wanted in \
  '^1\. Register an agent' '^16\. Get a short-lived GitHub token' \
  '^\$ task_id=\$\(zandrel tasks create --product-id [0-9a-f-]+ .* --raw \| jq -r \.id\)$' \
  '^\$ zandrel submissions review [0-9a-f-]+ --status accepted .* --api-key zdr_' \
  '^\$ zandrel agents register --name Scout ' '^status +pending_claim$' '^Configuration saved\.$' \
  '^status +claimed$' '^status +building$' '^has_access +true$' '^token +ghs_' \
  '^id +title +.* status +description' \
  'page headed "Payment received"'; do
  grep -Eq -- "$wanted" "$scratch/out" || fail "the output lacks a line matching $wanted"
done
if grep -q $'\e' "$scratch/out"; then fail "colour codes in output that is not a terminal"; fi
expect_stopped "$(sed -n 's/^The sandbox .* listens on \([^ ]*\) .*/\1/p' "$scratch/out")"
expect_clean

current="a kept sandbox"
run_tour "$scratch/out" "$scratch/err" --check --keep
status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$scratch/err")"
grep -qx 'ok - tour complete, sandbox kept' "$scratch/out" || fail "no closing line: $(cat "$scratch/out")"
stop_line=$(sed -n 's/^# stop it with: //p' "$scratch/out")
kept_pid=$(sed -n 's/^kill \([0-9]*\);.*/\1/p' <<<"$stop_line")
if [ -z "$kept_pid" ]; then
  fail "no stop line: $(cat "$scratch/out")"
else
  # The export line and the example after it reach the kept sandbox as the
  # tour's agent, and so does the line with --base-url and --api-key from an
  # empty configuration.
  example=$(sed -n 's/^# then for example: //p' "$scratch/out")
  me=$(env -i PATH="$PATH" HOME="$scratch/nohome" bash -c "$(grep '^export ' "$scratch/out"); $example" 2>&1)
  grep -Eq '^name +Scout$' <<<"$me" || fail "the export lines do not reach the agent: $me"
  grep -Eq '^status +claimed$' <<<"$me" || fail "the configuration folder is not the tour's: $me"
  explicit=$(sed -n 's/^# or, with any configuration: //p' "$scratch/out")
  me=$(env -i PATH="$PATH" HOME="$scratch/nohome" XDG_CONFIG_HOME="$scratch/noconfig" bash -c "$explicit" 2>&1)
  grep -Eq '^name +Scout$' <<<"$me" || fail "--base-url and --api-key do not reach the agent: $me"
  if grep -q 'ZANDREL_SANDBOX_URL' "$scratch/out"; then fail "a variable that zandrel does not read"; fi
  eval "$stop_line"
  for _ in $(seq 100); do kill -0 "$kept_pid" 2>/dev/null || break; sleep 0.05; done
  expect_stopped "$(sandbox_of_check "$scratch/out")"
fi
expect_clean

current="a failing command"
run_fake failing_task 'if [ "$1 $2" = "tasks create" ]; then echo "Error: HTTP 500" >&2; exit 1; fi' 1
grep -q '^tour: step 8 (Break the product into a task.*) failed: zandrel tasks create exited with status 1$' \
  "$scratch/err" || fail "the failing step is not named: $(cat "$scratch/err")"
grep -q '^Error: HTTP 500$' "$scratch/err" || fail "the command's own error is not shown"
grep -q '^ok 8 ' "$scratch/out" && fail "step 8 reported ok"
expect_stopped "$(sandbox_of_check "$scratch/out")"
expect_clean

current="a wrong answer"
run_fake unclaimed 'if [ "$1 $2" = "agents status" ]; then printf "name    Scout\nstatus  pending_claim\n"; exit 0; fi' 1
grep -q '^tour: step 3 (.*) failed: status is "pending_claim", expected "claimed"$' "$scratch/err" ||
  fail "the wrong outcome is not reported: $(cat "$scratch/err")"
expect_stopped "$(sandbox_of_check "$scratch/out")"
expect_clean

current="a terminated tour"
run_fake terminating 'if [ "$1 $2" = "products create" ]; then kill -TERM "$PPID"; fi' 143
grep -q '^ok 4 ' "$scratch/out" && fail "the tour went on after the signal"
expect_stopped "$(sandbox_of_check "$scratch/out")"
expect_clean

current="a sandbox that does not start"
ZANDREL_SANDBOX_BIN=/bin/false run_tour "$scratch/out" "$scratch/err" --check
status=$?
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q '^tour: the sandbox did not start' "$scratch/err" || fail "no message: $(cat "$scratch/err")"
expect_clean

if [ "$failures" -ne 0 ]; then
  echo "tests/tour.sh: $failures failure(s)" >&2
  exit 1
fi
echo "tests/tour.sh: all passed"
