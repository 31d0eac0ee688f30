#!/usr/bin/env bash
# Fails when any folder of src/ includes a header of a higher layer (the layers are the
# rows of scripts/draw-layers.sh, which docs/architecture.md describes): no include runs up.
# Usage: check_upward.sh SOURCE_DIR SCRATCH_SVG
set -euo pipefail
src="$1"
arrows="$("$src/scripts/draw-layers.sh" "$2")"
if [ -n "$arrows" ]; then
  echo "includes that run up the layers (none may; see docs/architecture.md):"
  echo "$arrows"
  exit 1
fi
