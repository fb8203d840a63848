#!/usr/bin/env bash
# Times `vistrel batch` over 200 files (JPEG, PNG, GIF and BMP mixed) to PNG
# and to JPEG with one and with two workers, side by side in the same pass
# with ImageMagick's mogrify -format (writing into a folder of its own, so
# the sources stay as they are) and with `xargs -P 2` running `vips copy` once
# per file (libvips-tools). Each cell is the median wall time of N runs, the
# throughput in files per second and the largest peak resident memory of one
# process (/usr/bin/time; for xargs that of its largest vips).
#   bench/compare_batch.sh [RUNS] [WIDTHxHEIGHT]
# VISTREL_BUILD names a configured release build folder to use instead of the
# native-release preset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
size=${2:-1024x768}
magick=/usr/bin/convert-im6.q16
mogrify=/usr/bin/mogrify-im6.q16
[ -x "$mogrify" ] || mogrify=$(command -v mogrify)
vips=$(command -v vips) || { echo "compare_batch.sh: vips (libvips-tools) is missing" >&2; exit 1; }

# shellcheck source=timing.sh
source "$root/bench/timing.sh"
release_vistrel

work="$root/build/compare/batch-$size"
sources="$work/sources"
out="$work/out"
mkdir -p "$sources"
# 20 different pictures, 5 in each format, each copied 10 times: 200 files.
if [ "$(find "$sources" -type f | wc -l)" -ne 200 ]; then
  rm -rf "$sources"
  mkdir -p "$sources"
  base="$work/base"
  mkdir -p "$base"
  for seed in 1 2 3 4 5; do
    "$magick" -seed "$seed" -size "$size" plasma:fractal -blur 0x1 -type TrueColor -depth 8 "PPM:$base/$seed.ppm"
    "$magick" "$base/$seed.ppm" -quality 85 "$base/$seed.jpg"
    "$magick" "$base/$seed.ppm" "$base/$seed.png"
    "$magick" "$base/$seed.ppm" -colors 256 "$base/$seed.gif"
    "$magick" "$base/$seed.ppm" -type TrueColor "BMP3:$base/$seed.bmp"
  done
  for copy in $(seq -w 0 9); do
    for seed in 1 2 3 4 5; do
      for extension in jpg png gif bmp; do
        cp "$base/$seed.$extension" "$sources/p$seed-$copy-$extension.$extension"
      done
    done
  done
fi
mapfile -t files < <(find "$sources" -type f | sort)
printf '%s\n' "${files[@]}" >"$work/files.txt"

# One file through vips, named as the others name it: OUT EXTENSION FILE.
vips_one="$work/vips-one.sh"
printf '#!/bin/sh\nname=$(basename "$3"); exec %s copy "$3" "$1/${name%%.*}.$2"\n' "$vips" >"$vips_one"
chmod +x "$vips_one"

# One run in a fresh output folder: "TENTHS_OF_MS PEAK_KIB".
run_once() {
  local start end written
  rm -rf "$out"
  mkdir -p "$out"
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  written=$(find "$out" -type f | wc -l)
  [ "$written" -eq 200 ] || echo "compare_batch.sh: $1 wrote $written files, not 200" >&2
  echo "$(( (end - start) / 100000 )) $(tail -n 1 "$work/time.out")"
}

# "MILLISECONDS PEAK_MIB" of a file of runs: the median time, the largest peak.
summary() {
  sort -n "$1" | awk -v n="$runs" '{ t[NR] = $1; if ($2 > k) k = $2 }
    END { printf "%.0f %.0f", t[int((n + 1) / 2)] / 10, k / 1024 }'
}

labels=("vistrel --jobs 1" "vistrel --jobs 2" "mogrify -format" "xargs -P 2 vips copy")
# vips writes PNG unfiltered by default (files 2 to 3 times larger); the
# last row has it try every filter as libpng's default does for us.
png_labels=("${labels[@]}" "xargs -P 2 vips, filters")
# Command I of the table converting to EXTENSION (format NAME).
run_command() {
  local i=$1 extension=$2 name=$3
  case $i in
    0 | 1) run_once "$vistrel" batch --format "$name" --out "$out" --jobs $((i + 1)) "${files[@]}" ;;
    2) run_once "$mogrify" -path "$out" -format "$extension" "${files[@]}" ;;
    3) run_once xargs -P 2 -n 1 -a "$work/files.txt" "$vips_one" "$out" "$extension" ;;
    4) run_once xargs -P 2 -n 1 -a "$work/files.txt" "$vips_one" "$out" "$extension[filter=248]" ;;
  esac
}

printf "200 files of %s, median of %d runs: ms, files/s, peak MiB of one process\n" "$size" "$runs"
printf "%-5s %-22s %8s %8s %6s\n" "to" "command" "ms" "files/s" "MiB"
for target in png jpg; do
  name=$([ "$target" = png ] && echo "Portable Network Graphics" || echo "JPEG - JFIF Compliant")
  if [ "$target" = png ]; then rows=("${png_labels[@]}"); else rows=("${labels[@]}"); fi
  rm -f "$work"/runs.*
  # The commands take turns run by run, so a change in the machine's load
  # falls on all of them.
  for _ in $(seq "$runs"); do
    for i in "${!rows[@]}"; do run_command "$i" "$target" "$name" >>"$work/runs.$i"; done
  done
  ms=()
  for i in "${!rows[@]}"; do
    read -r t m <<<"$(summary "$work/runs.$i")"
    ms[i]=$t
    rate=$(awk -v t="$t" 'BEGIN { print 200000 / t }')
    printf "%-5s %-22s %8d %8.1f %6d\n" "$target" "${rows[$i]}" "$t" "$rate" "$m"
  done
  awk -v a="${ms[0]}" -v b="${ms[1]}" -v c="${ms[2]}" -v d="${ms[3]}" 'BEGIN {
    printf "      --jobs 2 / --jobs 1 throughput %.2f; --jobs 2 against mogrify %.2f, against xargs vips %.2f\n",
           a / b, c / b, d / b }'
done
