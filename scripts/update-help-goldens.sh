#!/usr/bin/env bash
# Writes the help screen of every command of a built program into
# src/commands/testdata/help/, one file per command path ("zandrel_tasks_list.txt"),
# by following the "Available Commands:" listings down from the root. The unit
# test HelpGoldenTest compares the program against these files byte for byte;
# review the difference before committing it.
# Usage: scripts/update-help-goldens.sh [path to the built zandrel]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/zandrel}
dir=src/commands/testdata/help
mkdir -p "$dir"
rm -f "$dir"/*.txt

walk() {
  local name file sub
  name=$(IFS=_; echo "zandrel${*:+_$*}")
  file="$dir/$name.txt"
  # The configure screen names the configuration file; the test sets the same.
  XDG_CONFIG_HOME=/home/user/.config "$program" "$@" --help >"$file"
  for sub in $(awk '/^Available Commands:/ { listing = 1; next }
                    listing && /^$/ { exit }
                    listing { print $1 }' "$file"); do
    walk "$@" "$sub"
  done
}
walk
echo "wrote $(ls "$dir" | wc -l) help screens into $dir"
