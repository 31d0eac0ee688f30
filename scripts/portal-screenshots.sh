#!/usr/bin/env bash
# Draws the README's portal-view pictures again from the build: docs/screenshots/portals.png
# (the plain frame beside the portal view, on the software rasteriser, at the courtyard, the
# mirror hall and the gallery chain) and docs/screenshots/portals-tint.png (the tinted view of
# the courtyard on software beside the outlined view of the gallery chain, seen from the
# courtyard, on the board). Each frame is the first one the runner draws at one of the
# level's viewpoints (the poses of tests/golden/poses.txt). Needs ImageMagick's montage.
# Run from anywhere after the build:
#
#   scripts/portal-screenshots.sh
#   QUARNEL_BUILD=build/debug QUARNEL_OUT=/tmp/shots scripts/portal-screenshots.sh
#
# QUARNEL_BUILD is the build directory (default build/release), QUARNEL_OUT where the two
# pictures go (default docs/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
build="$(absolute "${QUARNEL_BUILD:-build/release}")"
out="$(absolute "${QUARNEL_OUT:-docs/screenshots}")"
replay="$build/src/app/quarnel-replay"
data="$build/data"

if [ ! -x "$replay" ] || [ ! -f "$data/celltest.lev" ]; then
  echo "portal-screenshots: build first ($replay and the data files in $data are missing)" >&2
  exit 1
fi
if ! command -v montage >/dev/null; then
  echo "portal-screenshots: ImageMagick's montage is missing (apt-get install imagemagick)" >&2
  exit 1
fi

# The pose of a viewpoint of tests/golden/poses.txt, by name.
pose() {
  awk -v name="$1" '$1 == "pose" && $2 == name { print $3, $4, $5, $6, $7, $8; found = 1 }
    END { exit !found }' tests/golden/poses.txt \
    || { echo "portal-screenshots: no pose $1 in tests/golden/poses.txt" >&2; exit 1; }
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shot NAME POSE RASTERISER [RUNNER OPTION...]: the first frame drawn there, as NAME.png.
shot() {
  local name=$1 rasteriser=$3 where
  where=$(pose "$2")
  shift 3
  # shellcheck disable=SC2086  # the pose is six words on purpose
  "$replay" --dir "$data" --rasteriser "$rasteriser" --frames 1 --step 10 \
    --pose $where --capture "$work/$name" "$@" >/dev/null
  mv "$work/$name/frame_000001.png" "$work/$name.png"
}

for where in courtyard mirror gallery; do
  shot "$where-plain" "$where" software
  shot "$where-portals" "$where" software --portals
done
shot courtyard-tint courtyard software --portals tint
shot chain-board chain board --portals

# Two frames to a row, 4 pixels of dark grey round each.
sheet() {
  local target=$1
  shift
  montage "$@" -tile 2x -geometry +4+4 -background '#202020' "$target"
}
mkdir -p "$out"
sheet "$out/portals.png" "$work"/courtyard-{plain,portals}.png "$work"/mirror-{plain,portals}.png \
  "$work"/gallery-{plain,portals}.png
sheet "$out/portals-tint.png" "$work/courtyard-tint.png" "$work/chain-board.png"
echo "portal-screenshots: wrote $out/portals.png and $out/portals-tint.png"
