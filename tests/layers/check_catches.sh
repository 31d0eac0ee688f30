#!/usr/bin/env bash
# The layer check itself: on small trees made here, each with one include, it must fail
# on every include that runs up (naming the arrow and the file) and pass the ones that run
# down or to the right within a row.
# Usage: check_catches.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
src="$1"
scratch="$2"

# including file | included header | expected: "pass", or the arrow the check must name
CASES=(
  "src/geom/vec.h|app/app.h|geom -> app (src/geom/vec.h)"
  "src/display/display.cpp|app/startup.h|display -> app (src/display/display.cpp)"
  "src/render/cell.cpp|raster/raster.h|render -> raster (src/render/cell.cpp)"
  "src/ui/overlay.cpp|raster/raster.h|ui -> raster (src/ui/overlay.cpp)"
  "src/platform/board/board.cpp|diag/diag.h|platform -> diag (src/platform/board/board.cpp)"
  "src/newpart/part.cpp|geom/vec.h|newpart -> geom (src/newpart/part.cpp)"
  "src/app/frame.cpp|ui/overlay.h|pass"
  "src/raster/raster.h|render/render.h|pass"
  "src/world/level.h|assets/texture.h|pass"
  "src/platform/board/board.cpp|geom/vec.h|pass"
)

status=0
for c in "${CASES[@]}"; do
  IFS='|' read -r file header expected <<< "$c"
  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/scripts" "$tree/tools" "$tree/$(dirname "$file")" "$tree/src/$(dirname "$header")"
  cp "$src/scripts/draw-layers.sh" "$tree/scripts/"
  printf '#pragma once\n' > "$tree/src/$header"
  printf '#include "%s"\n' "$header" > "$tree/$file"
  set +e
  out="$("$src/tests/layers/check_upward.sh" "$tree" "$scratch/layers.svg")"
  rc=$?
  set -e
  if [ "$expected" = "pass" ]; then
    if [ $rc -ne 0 ]; then
      echo "FAIL: $file including $header should pass, the check said: $out"
      status=1
    fi
  elif [ $rc -eq 0 ] || ! grep -qxF "$expected" <<< "$out"; then
    echo "FAIL: $file including $header should fail naming \"$expected\"; exit $rc, said: $out"
    status=1
  fi
done
exit $status
