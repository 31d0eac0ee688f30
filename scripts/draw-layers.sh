#!/usr/bin/env bash
# Draws the picture of Quarnel's layers (docs/layers.svg) from the code's own includes:
# one box per folder of src/, one row per layer, an arrow for every folder that includes
# a header of another. Arrows that run down the rows (or, within a row, to the right) are
# grey; an arrow that runs up (a lower layer including a higher one) is red, and is also
# printed on standard output, one "from -> to (files)" a line. There should be none: the
# layer test (tests/layers) fails on any.
# Usage: scripts/draw-layers.sh [OUTPUT.svg]   (default docs/layers.svg)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/layers.svg}"

# The layers from the top; a folder of src/ missing here is drawn in an extra bottom row
# (so any include it makes of a placed folder runs up), a name here with no folder is left
# out.
PLACED=(
  "replay"
  "app"
  "raster ui"
  "render shot"
  "world assets display"
  "diag input"
  "platform"
  "geom image"
)
LAYERS=()
for row in "${PLACED[@]}"; do
  present=""
  for m in $row; do [ -d "src/$m" ] && present="$present $m"; done
  [ -n "$present" ] && LAYERS+=("${present# }")
done
# The data tools stand beside the layers: they include no engine code.
TOOLS="$(cd tools 2>/dev/null && for d in */; do [ -f "$d/CMakeLists.txt" ] && printf '%s ' "${d%/}"; done || true)"

known=" ${LAYERS[*]} "
extra=""
for d in src/*/; do
  m="$(basename "$d")"
  case "$known" in *" $m "*) ;; *) extra="$extra $m" ;; esac
done
[ -n "$extra" ] && LAYERS+=("${extra# }")

# Every include of another folder's header, as "from to file".
edges="$(for d in src/*/; do
  m="$(basename "$d")"
  { grep -rHoE '^#include "[a-z_0-9]+/' "$d" --include='*.h' --include='*.cpp' || true; } |
    sed -E "s#^([^:]*):\#include \"([a-z_0-9]+)/#$m \2 \1#" |
    awk -v m="$m" '$2 != m'
done | sort -u)"

{
  for i in "${!LAYERS[@]}"; do echo "L $i ${LAYERS[$i]}"; done
  echo "T $TOOLS"
  echo "$edges" | sed 's/^/E /'
} | awk -v svg="$out" '
  BEGIN { ne = 0 }  # numbered from 0: an unset count would file the first edge under ""
  $1 == "L" { row = $2; n[row] = NF - 2; for (k = 3; k <= NF; k++) { name[row, k - 3] = $k; layer[$k] = row; col[$k] = k - 3 } rows = row + 1; next }
  $1 == "T" { nt = NF - 1; for (k = 2; k <= NF; k++) tool[k - 2] = $k; next }
  $1 == "E" { key = $2 " " $3; if (!(key in seen)) { seen[key] = 1; from[ne] = $2; to[ne] = $3; ne++ } if (key in where) where[key] = where[key] ", " $4; else where[key] = $4; next }
  END {
    W = 760; BW = 112; BH = 36; RH = 78; TOP = 40
    for (r = 0; r < rows; r++) for (c = 0; c < n[r]; c++) {
      m = name[r, c]; x[m] = 60 + (c + 1) * 560 / (n[r] + 1) - BW / 2; y[m] = TOP + r * RH
    }
    H = TOP + rows * RH + 20
    print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" W "\" height=\"" H "\" font-family=\"sans-serif\" font-size=\"14\">" > svg
    print "<defs><marker id=\"down\" markerWidth=\"8\" markerHeight=\"8\" refX=\"7\" refY=\"4\" orient=\"auto\"><path d=\"M0,0 L8,4 L0,8 z\" fill=\"#999\"/></marker>" > svg
    print "<marker id=\"up\" markerWidth=\"8\" markerHeight=\"8\" refX=\"7\" refY=\"4\" orient=\"auto\"><path d=\"M0,0 L8,4 L0,8 z\" fill=\"#c00\"/></marker></defs>" > svg
    print "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>" > svg
    print "<text x=\"10\" y=\"22\">src/: an arrow from a folder to a folder whose headers it includes (red: upward)</text>" > svg
    for (r = 0; r < rows; r++) {
      print "<rect x=\"50\" y=\"" TOP + r * RH - 8 "\" width=\"580\" height=\"" BH + 16 "\" fill=\"#f4f4f4\"/>" > svg
    }
    # Grey arrows first, red ones on top.
    for (pass = 0; pass < 2; pass++) for (e = 0; e < ne; e++) {
      a = from[e]; b = to[e]
      if (!(a in layer) || !(b in layer)) continue
      up = layer[b] < layer[a] || (layer[b] == layer[a] && col[b] < col[a])
      if (up != pass) continue
      x1 = x[a] + BW / 2; x2 = x[b] + BW / 2
      if (layer[b] > layer[a]) { y1 = y[a] + BH; y2 = y[b] }
      else if (layer[b] < layer[a]) { y1 = y[a]; y2 = y[b] + BH; x1 += 12; x2 += 12 }
      else { y1 = y[a] + BH / 2; y2 = y1; x1 = x[a]; x2 = x[b] + BW }
      colour = up ? "#c00" : "#999"
      print "<line x1=\"" x1 "\" y1=\"" y1 "\" x2=\"" x2 "\" y2=\"" y2 "\" stroke=\"" colour "\" stroke-width=\"" (up ? 2 : 1) "\" marker-end=\"url(#" (up ? "up" : "down") ")\"/>" > svg
      if (up) print a " -> " b " (" where[a " " b] ")"
    }
    for (r = 0; r < rows; r++) for (c = 0; c < n[r]; c++) {
      m = name[r, c]
      print "<rect x=\"" x[m] "\" y=\"" y[m] "\" width=\"" BW "\" height=\"" BH "\" rx=\"6\" fill=\"#dde8f4\" stroke=\"#357\"/>" > svg
      print "<text x=\"" x[m] + BW / 2 "\" y=\"" y[m] + 23 "\" text-anchor=\"middle\">" m "</text>" > svg
    }
    # The tools, beside the layers.
    print "<text x=\"660\" y=\"" TOP - 12 "\">tools/</text>" > svg
    for (t = 0; t < nt; t++) {
      ty = TOP + t * (BH + 12)
      print "<rect x=\"650\" y=\"" ty "\" width=\"90\" height=\"" BH "\" rx=\"6\" fill=\"#eee8d8\" stroke=\"#753\"/>" > svg
      print "<text x=\"695\" y=\"" ty + 23 "\" text-anchor=\"middle\">" tool[t] "</text>" > svg
    }
    print "</svg>" > svg
  }' | sort
