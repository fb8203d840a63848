#!/usr/bin/env bash
# Times vistrel's PPM, SGI and Sun raster reading and writing on a 4000 x 3000
# picture side by side with netpbm and ImageMagick, and prints each tool's
# time and vistrel's time as a share of it (below 1.00: vistrel is faster).
# Every conversion goes file to file, so all tools pay for reading and writing.
#   bench/compare_raster.sh [RUNS]
# RUNS (default 5) is how often each command runs; the best time counts.
# VISTREL=path uses a Release build already made instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
vistrel=${VISTREL:-}
if [ -z "$vistrel" ]; then
  cmake --preset native-release -S "$root" >/dev/null
  cmake --build --preset native-release --target vistrel -j2 >/dev/null
  vistrel="$root/build/native-release/cli/vistrel"
fi
magick=/usr/bin/convert-im6.q16  # not the /usr/local/bin shim

for tool in "$vistrel" "$magick" pamtopnm pnmtosgi sgitopnm pnmtorast rasttopnm; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Flat bands and noisy tiles, so run-length coders meet both.
"$magick" -size 400x300 xc: +noise Random -write mpr:noise +delete \
  -size 4000x3000 tile:mpr:noise -fill '#3060a0' -draw 'rectangle 0,0 3999,999' \
  -fill white -draw 'rectangle 0,2000 2999,2999' -depth 8 "$work/in.ppm"
"$vistrel" convert "$work/in.ppm" "$work/in.sgi" >/dev/null
"$vistrel" convert "$work/in.ppm" "$work/in.ras" >/dev/null

# Best wall-clock time of RUNS runs of a shell command, in milliseconds.
best_ms() {
  local best=
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

printf '%-26s %10s %10s %8s %10s %8s\n' "task" "vistrel" "netpbm" "ratio" "ImageMgk" "ratio"
compare() {
  local task=$1 ours=$2 netpbm=$3 im=$4
  local v n m
  v=$(best_ms "$ours")
  n=$(best_ms "$netpbm")
  m=$(best_ms "$im")
  awk -v t="$task" -v v="$v" -v n="$n" -v m="$m" \
    'BEGIN { printf "%-26s %8d ms %7d ms %8.2f %7d ms %8.2f\n", t, v, n, v / n, m, v / m }'
}

cd "$work"
compare "PPM read + write" "'$vistrel' convert in.ppm out.ppm" "pamtopnm in.ppm > out.ppm" \
  "$magick in.ppm out.ppm"
compare "PPM -> SGI RLE" "'$vistrel' convert in.ppm out.sgi" "pnmtosgi -rle in.ppm > out.sgi" \
  "$magick in.ppm -compress RLE out.sgi"
compare "SGI RLE -> PPM" "'$vistrel' convert in.sgi out.ppm" "sgitopnm in.sgi > out.ppm" \
  "$magick in.sgi out.ppm"
# netpbm writes 24-bit Sun rasters uncompressed and ImageMagick never codes
# them, so their writes do less work than vistrel's run-length coding.
compare "PPM -> Sun RLE" "'$vistrel' convert in.ppm out.ras" "pnmtorast -rle in.ppm > out.ras" \
  "$magick in.ppm -compress RLE out.ras"
compare "Sun RLE -> PPM" "'$vistrel' convert in.ras out.ppm" "rasttopnm in.ras > out.ppm" \
  "$magick in.ras out.ppm"
