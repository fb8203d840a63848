#!/usr/bin/env bash
# Times whole conversions through vistrel's load and save pipeline side by
# side with the bare tools (djpeg, cjpeg, netpbm, libpng's pngtopnm/pnmtopng,
# libtiff's tifftopnm) and with ImageMagick, on one 4000 x 3000 photo in every
# format: the median of N runs of each command and its peak memory
# (/usr/bin/time). With VISTREL_BASE naming another vistrel program (a build
# of an earlier commit), each row also runs that one, in the same pass, so a
# machine busy with other work weighs on both alike.
#   bench/compare_pipeline.sh [RUNS]
# VISTREL_BUILD names a configured release build folder to use instead of the
# native-release preset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
magick=/usr/bin/convert-im6.q16
identify=/usr/bin/identify-im6.q16

# shellcheck source=timing.sh
source "$root/bench/timing.sh"
release_vistrel
base=${VISTREL_BASE:-}

work="$root/build/compare"
mkdir -p "$work"
photo="$work/pipeline-photo"
[ -f "$photo.ppm" ] ||
  "$magick" -seed 1 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor -depth 8 "PPM:$photo.ppm"
[ -f "$photo.jpg" ] || cjpeg -quality 75 -outfile "$photo.jpg" "$photo.ppm"
[ -f "$photo.png" ] || pnmtopng "$photo.ppm" >"$photo.png"
[ -f "$photo.bmp" ] || ppmtobmp "$photo.ppm" >"$photo.bmp" 2>/dev/null
[ -f "$photo.tif" ] || pnmtotiff "$photo.ppm" >"$photo.tif" 2>/dev/null
[ -f "$photo.gif" ] || "$magick" "$photo.ppm" -colors 256 "GIF:$photo.gif"
[ -f "$photo-256.ppm" ] || giftopnm "$photo.gif" >"$photo-256.ppm"
out="$work/pipeline-out"

# One run of a command: "TENTHS_OF_MS PEAK_KIB". Every command writes a new
# file, as a conversion usually does: none of them replaces an earlier output.
run_once() {
  local start end
  rm -f "$out"*
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 100000 )) $(tail -n 1 "$work/time.out")"
}

# "MILLISECONDS PEAK_MIB" of the runs listed in a file: the median time and
# the largest peak.
summary() {
  sort -n "$1" | awk -v n="$runs" '{ t[NR] = $1; if ($2 > k) k = $2 }
    END { printf "%.1f %.0f", t[int((n + 1) / 2)] / 10, k / 1024 }'
}

# Tools that write to standard output write to a file, as vistrel does.
tofile="$work/tofile.sh"
printf '#!/bin/sh\nout=$1; shift; exec "$@" >"$out"\n' >"$tofile"
# netpbm's GIF round trip goes through PNM, as vistrel's goes through its image.
gif_roundtrip="$work/gif-roundtrip.sh"
printf '#!/bin/sh\ngiftopnm "$1" | pamtogif >"$2"\n' >"$gif_roundtrip"
chmod +x "$tofile" "$gif_roundtrip"

cell() {
  if [ -n "$1" ]; then awk -v m="$1" -v p="$2" 'BEGIN { printf "%8.1f %5d", m, p }'; else printf "%8s %5s" - -; fi
}
ratio() {
  if [ -n "$2" ]; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%6.2f", a / b }'; else printf "%6s" -; fi
}

printf "%-26s %14s %14s %14s %14s %6s %6s %6s\n" "4000x3000, ms / peak MiB" "vistrel" "before" "bare tool" \
  "ImageMagick" "/bare" "/IM" "/befor"
# label, then commands with arguments separated by "|": vistrel's arguments,
# the bare tool, ImageMagick (either may be empty). The commands take turns
# run by run, so a change in the machine's load falls on all of them.
row() {
  local label=$1 ours ours_mib before="" before_mib="" bare="" bare_mib="" theirs="" theirs_mib=""
  local -a a b c
  IFS='|' read -r -a a <<<"$2"
  if [ -n "$3" ]; then IFS='|' read -r -a b <<<"$3"; fi
  if [ -n "$4" ]; then IFS='|' read -r -a c <<<"$4"; fi
  rm -f "$work"/runs.*
  for _ in $(seq "$runs"); do
    run_once "$vistrel" "${a[@]}" >>"$work/runs.ours"
    if [ -n "$base" ]; then run_once "$base" "${a[@]}" >>"$work/runs.before"; fi
    if [ -n "$3" ]; then run_once "${b[@]}" >>"$work/runs.bare"; fi
    if [ -n "$4" ]; then run_once "${c[@]}" >>"$work/runs.theirs"; fi
  done
  read -r ours ours_mib <<<"$(summary "$work/runs.ours")"
  if [ -n "$base" ]; then read -r before before_mib <<<"$(summary "$work/runs.before")"; fi
  if [ -n "$3" ]; then read -r bare bare_mib <<<"$(summary "$work/runs.bare")"; fi
  if [ -n "$4" ]; then read -r theirs theirs_mib <<<"$(summary "$work/runs.theirs")"; fi
  printf "%-26s %s %s %s %s %s %s %s\n" "$label" "$(cell "$ours" "$ours_mib")" "$(cell "$before" "$before_mib")" \
    "$(cell "$bare" "$bare_mib")" "$(cell "$theirs" "$theirs_mib")" "$(ratio "$ours" "$bare")" \
    "$(ratio "$ours" "$theirs")" "$(ratio "$ours" "$before")"
}

row "convert PPM to PPM" "convert|$photo.ppm|$out.ppm" "$tofile|$out-n.ppm|pamflip|-null|$photo.ppm" \
  "$magick|$photo.ppm|PPM:$out-m.ppm"
row "convert JPEG to PPM" "convert|$photo.jpg|$out.ppm" "djpeg|-outfile|$out-d.ppm|$photo.jpg" \
  "$magick|$photo.jpg|PPM:$out-m.ppm"
row "convert JPEG to BMP" "convert|$photo.jpg|$out.bmp" "djpeg|-bmp|-outfile|$out-d.bmp|$photo.jpg" \
  "$magick|$photo.jpg|BMP3:$out-m.bmp"
row "convert PPM to JPEG q75" "convert|$photo.ppm|$out.jpg" "cjpeg|-quality|75|-outfile|$out-c.jpg|$photo.ppm" \
  "$magick|$photo.ppm|-quality|75|JPEG:$out-m.jpg"
row "convert PNG to PPM" "convert|$photo.png|$out.ppm" "$tofile|$out-n.ppm|pngtopnm|$photo.png" \
  "$magick|$photo.png|PPM:$out-m.ppm"
row "convert PPM to PNG" "convert|$photo.ppm|$out.png" "$tofile|$out-n.png|pnmtopng|$photo.ppm" \
  "$magick|$photo.ppm|-quality|65|PNG24:$out-m.png"
row "convert BMP to PPM" "convert|$photo.bmp|$out.ppm" "$tofile|$out-n.ppm|bmptopnm|$photo.bmp" \
  "$magick|$photo.bmp|PPM:$out-m.ppm"
row "convert PPM to BMP" "convert|$photo.ppm|$out.bmp" "$tofile|$out-n.bmp|ppmtobmp|$photo.ppm" \
  "$magick|$photo.ppm|BMP3:$out-m.bmp"
row "convert TIFF to PPM" "convert|$photo.tif|$out.ppm" "$tofile|$out-n.ppm|tifftopnm|$photo.tif" \
  "$magick|$photo.tif|PPM:$out-m.ppm"
row "convert PPM to TIFF" "convert|$photo.ppm|$out.tif|--option|Compression=None" \
  "$tofile|$out-n.tif|pnmtotiff|$photo.ppm" \
  "$magick|$photo.ppm|-compress|none|TIFF:$out-m.tif"
row "convert GIF to PPM" "convert|$photo.gif|$out.ppm" "$tofile|$out-n.ppm|giftopnm|$photo.gif" \
  "$magick|$photo.gif|PPM:$out-m.ppm"
row "convert GIF to GIF" "convert|$photo.gif|$out.gif" "$gif_roundtrip|$photo.gif|$out-n.gif" \
  "$magick|$photo.gif|GIF:$out-m.gif"
row "info JPEG" "info|$photo.jpg" "" "$identify|$photo.jpg"
row "info PNG" "info|$photo.png" "" "$identify|$photo.png"
row "info TIFF" "info|$photo.tif" "" "$identify|$photo.tif"
row "info GIF" "info|$photo.gif" "" "$identify|$photo.gif"
