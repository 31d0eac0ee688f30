#!/usr/bin/env bash
# Plays the demo tour without a display, on the software rasteriser and on the emulated
# board: writes frames and a contact sheet of each under out/, then runs the timedemo on
# each and prints its figures. Run from the repository root after the build (./run calls
# it when there is no display). Exits 0 when both runs end as the tour ends (F12).
#
#   scripts/headless-tour.sh
#   QUARNEL_BUILD=build/debug QUARNEL_TOUR_STEP=10 QUARNEL_OUT=/tmp/tour scripts/headless-tour.sh
#
# QUARNEL_BUILD is the build directory (default build/release), QUARNEL_OUT where the
# results go (default out), QUARNEL_TOUR_STEP the virtual milliseconds per frame (default
# 40: one frame every four game ticks, which keeps the board's emulation to under a minute
# a run); the flight itself is the same at any step.
set -euo pipefail
cd "$(dirname "$0")/.."

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
build="$(absolute "${QUARNEL_BUILD:-build/release}")"
out="$(absolute "${QUARNEL_OUT:-out}")"
step="${QUARNEL_TOUR_STEP:-40}"
replay="$build/src/app/quarnel-replay"
data="$build/data"
tour="$PWD/data/scripts/tour.txt"

if [ ! -x "$replay" ] || [ ! -f "$data/celltest.lev" ]; then
  echo "headless-tour: build first ($replay and the data files in $data are missing)" >&2
  exit 1
fi

# About 48 frames on each sheet, whatever the step and the length of the tour.
ticks=$(awk '/^[0-9]/ { t = $1 } END { print t }' "$tour")
frames=$(( (ticks * 10 + step - 1) / step ))
every=$(( frames / 48 > 0 ? frames / 48 : 1 ))

mkdir -p "$out"
echo "Playing the tour headless (--step $step, a frame every $every written), results in $out/"
for rasteriser in software board; do
  rm -rf "$out/tour-$rasteriser"
  "$replay" --dir "$data" --rasteriser "$rasteriser" --script "$tour" --step "$step" \
    --capture "$out/tour-$rasteriser" --every "$every" --sheet "$out/tour-$rasteriser.png" >/dev/null
  count=$(find "$out/tour-$rasteriser" -name 'frame_*.png' | wc -l)
  echo "  $rasteriser: $count frames in $out/tour-$rasteriser/, contact sheet $out/tour-$rasteriser.png"
done

echo "Timedemo (the whole tour as fast as it runs, --step $step):"
for rasteriser in software board; do
  "$replay" --dir "$data" --benchmark --rasteriser "$rasteriser" --script "$tour" --step "$step" \
    | grep '^timedemo' | sed 's/^/  /'
done
