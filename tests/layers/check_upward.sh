#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a higher layer and docs/architecture.md
# does not list that arrow with the file, or lists an upward arrow the code no longer has.
# Usage: check_upward.sh SOURCE_DIR SCRATCH_SVG
set -euo pipefail
src="$1"
doc="$src/docs/architecture.md"
arrows="$("$src/scripts/draw-layers.sh" "$2")"
status=0
while IFS= read -r line; do
  [ -z "$line" ] && continue
  from="${line%% -> *}"
  rest="${line#* -> }"
  to="${rest%% (*}"
  files="${rest#*(}"
  files="${files%)}"
  row="$(grep -F "| \`$from\` → \`$to\` |" "$doc" || true)"
  if [ -z "$row" ]; then
    echo "upward include $from -> $to ($files) is not listed in docs/architecture.md"
    status=1
    continue
  fi
  IFS=',' read -ra list <<< "$files"
  for f in "${list[@]}"; do
    f="${f# }"
    f="${f#src/}"
    if ! grep -qF "\`$f\`" <<< "$row"; then
      echo "upward include $from -> $to from $f is not listed in docs/architecture.md"
      status=1
    fi
  done
done <<< "$arrows"
# Every listed arrow must still exist in the code.
while IFS= read -r row; do
  pair="$(sed -E 's/^\| `([a-z_]+)` → `([a-z_]+)` \|.*/\1 -> \2/' <<< "$row")"
  if ! grep -q "^$pair (" <<< "$arrows"; then
    echo "docs/architecture.md lists $pair, which the code no longer has"
    status=1
  fi
done < <(grep -E '^\| `[a-z_]+` → `[a-z_]+` \|' "$doc")
exit $status
