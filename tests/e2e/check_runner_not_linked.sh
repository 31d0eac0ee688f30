#!/usr/bin/env bash
# Fails when the window program holds any of the runner's own code or data: every global
# symbol the runner's library defines (weak ones, such as shared template code, aside)
# must be missing from the program.
# Usage: check_runner_not_linked.sh RUNNER_LIBRARY PROGRAM
set -euo pipefail
library="$1"
program="$2"
runner="$(nm --defined-only -g "$library" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u)"
if [ -z "$runner" ]; then
  echo "no symbols found in $library"
  exit 1
fi
found="$(nm --defined-only -g "$program" | awk 'NF == 3 { print $3 }' | sort -u | comm -12 - <(echo "$runner"))"
if [ -n "$found" ]; then
  echo "$program holds the runner's code:"
  echo "$found"
  exit 1
fi
echo "$(echo "$runner" | wc -l) runner symbols, none in $program"
