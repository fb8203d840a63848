#!/usr/bin/env bash
# Times vistrel's processing steps side by side with ImageMagick doing the
# same work on the same 4000 x 3000 picture, whole commands including reading
# and writing the file, and prints the ratios (ImageMagick time / vistrel time:
# above 1 means vistrel is faster). Best of N runs each.
#   bench/compare_processing.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
magick=/usr/bin/convert-im6.q16

cmake --preset native-release -S "$root" >/dev/null
cmake --build --preset native-release --target vistrel -j2 >/dev/null
vistrel="$root/build/native-release/cli/vistrel"

work="$root/build/compare"
mkdir -p "$work"
picture="$work/picture.bmp"
[ -f "$picture" ] || "$magick" -seed 1 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$picture"

# shellcheck source=timing.sh
source "$root/bench/timing.sh"

row() {  # label, vistrel steps, ImageMagick operators: arguments separated by "|"
  local label=$1 ours theirs
  local -a steps operators
  IFS='|' read -r -a steps <<<"$2"
  IFS='|' read -r -a operators <<<"$3"
  ours=$(best_ms "$vistrel" convert "$picture" "$work/vistrel.bmp" "${steps[@]}")
  theirs=$(best_ms "$magick" "$picture" "${operators[@]}" "BMP3:$work/magick.bmp")
  awk -v l="$label" -v o="$ours" -v t="$theirs" 'BEGIN { printf "%-34s %8d %10d %8.2f\n", l, o, t, t / o }'
}

printf "%-34s %8s %10s %8s\n" "4000x3000, read + work + write" "vistrel" "ImageMagick" "ratio"
row "copy (read and write only)" "" ""
row "resize to 800x600, Lanczos3" "--resize|800x600:Lanczos3" "-filter|Lanczos|-resize|800x600!"
row "resize to 800x600, Bilinear" "--resize|800x600:Bilinear" "-filter|Triangle|-resize|800x600!"
row "quantise to 256 colours" "--depth|8" "+dither|-colors|256"
row "rotate 90 degrees" "--rotate|right" "-rotate|90"
row "convolve 3x3 (Blur)" "--filter|Blur" "-define|convolve:scale=!|-morphology|Convolve|3x3:1,1,1,1,1,1,1,1,1"
row "convolve 5x5 (Gaussian 5x5)" "--filter|Gaussian 5x5" \
  "-define|convolve:scale=!|-morphology|Convolve|5x5:0,1,2,1,0,1,3,4,3,1,2,4,8,4,2,1,3,4,3,1,0,1,2,1,0"
