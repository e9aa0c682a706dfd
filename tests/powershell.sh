#!/usr/bin/env bash
# The PowerShell completion script, parsed by the PowerShell grammar: both
# scripts of `zandrel completion powershell` (with and without descriptions)
# must parse without a syntax error, and scripts broken on purpose must fail
# the same check, so that the check is known to see errors at all.
# PowerShell itself does not run on the build machines; the grammar runs in
# node (tools/powershell-grammar, installed by scripts/setup.sh).
#
#   bash tests/powershell.sh [build folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
check=tools/powershell-grammar/check.mjs
[ -x "$build/zandrel" ] || { echo "powershell: $build/zandrel is missing; build first" >&2; exit 1; }
[ -d tools/powershell-grammar/node_modules/web-tree-sitter ] ||
  { echo "powershell: the grammar is not installed; run: bash scripts/setup.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/lib/checks.sh

NO_UPDATE_CHECK=true "$build/zandrel" completion powershell >"$work/zandrel.ps1"
NO_UPDATE_CHECK=true "$build/zandrel" completion powershell --no-descriptions >"$work/plain.ps1"
for script in zandrel.ps1 plain.ps1; do
  if output=$(node "$check" "$work/$script" 2>&1); then pass; else fail "$script parses" "$output"; fi
done

# Each case breaks the generated script in one place (a sed expression that
# must change it); the check must then fail and name the file.
while IFS='|' read -r name expression; do
  sed "$expression" "$work/zandrel.ps1" >"$work/broken.ps1"
  if cmp -s "$work/zandrel.ps1" "$work/broken.ps1"; then
    fail "$name: the expression no longer changes the script"
    continue
  fi
  status=0
  output=$(node "$check" "$work/broken.ps1" 2>&1) || status=$?
  if [ "$status" = 1 ] && [[ "$output" == "$work/broken.ps1:"* ]]; then pass; else
    fail "$name: the check fails" "status $status: $output"
  fi
done <<'CASES'
the script block's closing brace removed|$ s/^}$//
a string left open|0,/'Continue'/s//'Continue/
a condition's parenthesis left open|0,/in \$elements)/s//in $elements/
CASES

finish powershell
