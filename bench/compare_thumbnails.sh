#!/usr/bin/env bash
# Times the browser's thumbnail pipeline side by side with libvips's
# vipsthumbnail and with a full decode plus resize through our own code, in
# one run over the same 100 photos of 4000 x 3000 (JPEG, every fourth with
# EXIF orientation 6 and every fourth after it with 8), into cells of 80 x 80
# and 256 x 256 (picture areas 4 pixels smaller). vipsthumbnail runs once
# over all files per cell size, as it is meant to be used, and writes its
# thumbnails as JPEG; ours keep them in memory. Prints the best of N runs in
# ms and the ratios ours / theirs (below 1 means ours is faster).
#   bench/compare_thumbnails.sh [RUNS]
# VISTREL_BUILD names a configured release build folder to use instead of the
# native-release preset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
magick=/usr/bin/convert-im6.q16

# shellcheck source=timing.sh
source "$root/bench/timing.sh"
if [ -n "${VISTREL_BUILD:-}" ]; then
  build=$VISTREL_BUILD
else
  cmake --preset native-release -S "$root" >/dev/null
  build="$root/build/native-release"
fi
cmake --build "$build" --target vistrel_bench -j2 >/dev/null

work="$root/build/compare/thumbnails"
photos="$work/photos"
mkdir -p "$photos" "$work/out"
if [ "$(find "$photos" -name '*.jpg' | wc -l)" -ne 100 ]; then
  for seed in 1 2 3 4; do
    [ -f "$work/base$seed.ppm" ] ||
      "$magick" -seed $seed -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor -depth 8 "PPM:$work/base$seed.ppm"
  done
  for i in $(seq -w 0 99); do
    n=$((10#$i))
    cjpeg -quality $((70 + n % 20)) -outfile "$photos/photo$i.jpg" "$work/base$((n % 4 + 1)).ppm"
    case $((n % 4)) in
      1) exiftool -q -overwrite_original -n -Orientation=6 "$photos/photo$i.jpg" ;;
      2) exiftool -q -overwrite_original -n -Orientation=8 "$photos/photo$i.jpg" ;;
    esac
  done
fi

ours_ms() {  # benchmark name, cell: the best of $runs repetitions
  VISTREL_THUMBNAIL_FOLDER="$photos" "$build/bench/vistrel_bench" --benchmark_filter="^$1/cell:$2/" \
    --benchmark_repetitions="$runs" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="^\"$1/cell:$2/iterations:1(/repeats:[0-9]+)?\"\$" \
      '$1 ~ name { if (best == "" || $3 < best) best = $3 } END { printf "%d\n", best }'
}

printf "%-14s %8s %13s %8s %13s %8s %11s %8s\n" "100 photos, ms" "vistrel" "vipsthumbnail" "ratio" \
  "vips 1 thread" "ratio" "full decode" "ratio"
for cell in 80 256; do
  side=$((cell - 4))
  ours=$(ours_ms BM_ThumbnailFolder $cell)
  full=$(ours_ms BM_FullDecodeFolder $cell)
  vips=$(best_ms vipsthumbnail -s "${side}x${side}" -o "$work/out/%s.jpg" "$photos"/*.jpg)
  single=$(best_ms env VIPS_CONCURRENCY=1 vipsthumbnail -s "${side}x${side}" -o "$work/out/%s.jpg" "$photos"/*.jpg)
  awk -v c="$cell" -v o="$ours" -v v="$vips" -v s="$single" -v f="$full" \
    'BEGIN { printf "%-14s %8d %13d %8.2f %13d %8.2f %11d %8.2f\n", c "x" c " cells", o, v, o / v, s, o / s, f, o / f }'
done
