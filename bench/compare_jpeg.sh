#!/usr/bin/env bash
# Times vistrel's JPEG, PNG and GIF reading and writing side by side with the
# bare libraries' own tools (djpeg/cjpeg of the same libjpeg-turbo, netpbm's
# pnmtopng/pngtopam on the same libpng, giflib's gif2rgb and gifsicle) and
# with ImageMagick, whole commands on the same pictures: 4000 x 3000 (JPEG
# quality 75, PNG level 6) and a 100-frame 500 x 500 GIF animation. Prints the
# ratios (their time / vistrel's: above 1 means vistrel is faster), best of N
# runs each.
#   bench/compare_jpeg.sh [RUNS]
# VISTREL_BUILD names a configured release build folder to use instead of the
# native-release preset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
magick=/usr/bin/convert-im6.q16

# shellcheck source=timing.sh
source "$root/bench/timing.sh"
release_vistrel

work="$root/build/compare"
mkdir -p "$work"
bitmap="$work/jpeg-picture.bmp"
picture="$work/jpeg-picture.jpg"
progressive="$work/jpeg-picture-progressive.jpg"
[ -f "$bitmap" ] || "$magick" -seed 1 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$bitmap"
[ -f "$picture" ] || cjpeg -quality 75 -outfile "$picture" "$bitmap"
[ -f "$progressive" ] || cjpeg -quality 75 -progressive -outfile "$progressive" "$bitmap"

row() {  # label, then three commands with arguments separated by "|": vistrel, library tool, ImageMagick
  local label=$1 ours bare theirs
  local -a a b c
  IFS='|' read -r -a a <<<"$2"
  IFS='|' read -r -a b <<<"$3"
  IFS='|' read -r -a c <<<"$4"
  ours=$(best_ms "${a[@]}")
  bare=$(best_ms "${b[@]}")
  theirs=$(best_ms "${c[@]}")
  awk -v l="$label" -v o="$ours" -v b="$bare" -v t="$theirs" \
    'BEGIN { printf "%-30s %8d %8d %8.3f %11d %8.2f\n", l, o, b, b / o, t, t / o }'
}

header() { printf "%-30s %8s %8s %8s %11s %8s\n" "$1" "vistrel" "$2" "ratio" "ImageMagick" "ratio"; }

header "JPEG 4000x3000, ms" "libjpeg"
row "decode to BMP" "$vistrel|convert|$picture|$work/v.bmp" \
  "djpeg|-bmp|-outfile|$work/d.bmp|$picture" "$magick|$picture|BMP3:$work/m.bmp"
row "decode progressive to BMP" "$vistrel|convert|$progressive|$work/v.bmp" \
  "djpeg|-bmp|-outfile|$work/d.bmp|$progressive" "$magick|$progressive|BMP3:$work/m.bmp"
row "decode reduced to 1000x750" "$vistrel|convert|$picture|$work/v.bmp|--reduce|800x600" \
  "djpeg|-scale|1/4|-dct|fast|-nosmooth|-bmp|-outfile|$work/d.bmp|$picture" \
  "$magick|-define|jpeg:size=800x600|$picture|BMP3:$work/m.bmp"
row "encode BMP, quality 75" "$vistrel|convert|$bitmap|$work/v.jpg" \
  "cjpeg|-quality|75|-outfile|$work/c.jpg|$bitmap" "$magick|$bitmap|-quality|75|JPEG:$work/m.jpg"
row "encode BMP, progressive" "$vistrel|convert|$bitmap|$work/v.jpg|--option|Progressive=1" \
  "cjpeg|-quality|75|-progressive|-outfile|$work/c.jpg|$bitmap" \
  "$magick|$bitmap|-quality|75|-interlace|Plane|JPEG:$work/m.jpg"

png="$work/png-picture.png"
[ -f "$png" ] || "$magick" "$bitmap" -quality 65 "PNG24:$png"
# netpbm goes through PNM between the two formats, as vistrel goes through its image.
png_to_bmp() { pngtopnm "$png" | ppmtobmp >"$work/p.bmp"; }
bmp_to_png() { bmptopnm "$bitmap" | pnmtopng >"$work/p.png"; }
header "PNG 4000x3000, ms" "libpng"
row "decode to BMP" "$vistrel|convert|$png|$work/v.bmp" "png_to_bmp" "$magick|$png|BMP3:$work/m.bmp"
row "encode BMP, level 6" "$vistrel|convert|$bitmap|$work/v.png|--option|Level=6" "bmp_to_png" \
  "$magick|$bitmap|-quality|65|PNG24:$work/m.png"

# Frames that drift over a plasma picture, one global table.
animation="$work/gif-animation.gif"
if [ ! -f "$animation" ]; then
  frames=()
  for i in $(seq 99); do frames+=("(" "-clone" "0" "-roll" "+$((i * 5))+$((i * 3))" ")"); done
  "$magick" -seed 1 -size 500x500 plasma:fractal -colors 64 "${frames[@]}" -delay 4 -loop 0 "GIF:$animation"
fi
header "GIF 100 x 500x500 frames, ms" "giflib"
row "decode every frame" "$vistrel|info|$animation" "gif2rgb|-1|-o|$work/g.rgb|$animation" \
  "$magick|$animation|-coalesce|null:"
row "decode and encode" "$vistrel|convert|$animation|$work/v.gif" "gifsicle|-O1|$animation|-o|$work/g.gif" \
  "$magick|$animation|GIF:$work/m.gif"
