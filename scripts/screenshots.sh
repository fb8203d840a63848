#!/usr/bin/env bash
# Shows the viewer, the thumbnail browser and the main dialogs under Wine and
# saves a picture of each window:
#
#   scripts/screenshots.sh [--no-build] [--build DIR] [--only NAME]... [OUT_FOLDER]
#
# OUT_FOLDER (default build/win64/screenshots) gets NAME.png for each window at
# its full size; without --only, the pictures the README shows are also written
# to docs/ as small PNGs. NAME is viewer, browser or a dialog (the list below).
# A window that does not open (a dialog or the browser not built yet) is
# skipped with a message. Runs on Xvfb unless a usable DISPLAY is set, and in
# the Wine session of the caller when one is running (the tests run it so).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="$root/build/win64"
out=""
do_build=1
only=()
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) do_build=0 ;;
    --build) build=$(realpath -- "$2"); shift ;;
    --only) only+=("$2"); shift ;;
    -*) echo "screenshots: unknown option $1" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done
out=${out:-$build/screenshots}
mkdir -p "$out"
out=$(realpath -- "$out")

if [ "$do_build" = 1 ]; then
  "$root/scripts/bootstrap.sh"
  "$root/scripts/build-deps.sh" x86_64-w64-mingw32
  cmake --preset win64 -S "$root" >/dev/null
  cmake --build --preset win64 --target Vistrel vistrel_launcher vistrel_window_helper -j2 >/dev/null
fi
launcher="$build/library/Vistrel.exe"
helper="$build/screenshots/window_helper.exe"
for program in "$launcher" "$helper"; do
  [ -f "$program" ] || { echo "screenshots: $program is missing (build first, or leave out --no-build)" >&2; exit 1; }
done

wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local name
  for name in "${only[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}

# shellcheck source=scripts/wine-session.sh
source "$root/scripts/wine-session.sh"
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ] || ! timeout 5 xwininfo -root >/dev/null 2>&1; then
  wine_session_start "$build"
  trap wine_session_stop EXIT
  trap 'exit 130' INT TERM
fi
wine=/usr/lib/wine/wine64
helper_run() { "$wine" "$helper" "$@" 2>/dev/null | tr -d '\r'; }

# Wine draws the windows' frames and captions itself, as Windows does (Xvfb has
# no window manager to draw them); only for the program, and only while the
# pictures are taken, so that on a desktop the window manager's frames stay.
decoration='HKCU\Software\Wine\AppDefaults\Vistrel.exe\X11 Driver'
"$wine" reg add "$decoration" /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 || true
# Its caption buttons are glyphs of the Marlett font, which every Windows has;
# this Wine finds it only in the prefix's font folder (package fonts-wine).
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -f "$fonts/marlett.ttf" ] && [ -f /usr/share/wine/fonts/marlett.ttf ]; then
  mkdir -p "$fonts" && cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi

# Saves the screen rectangle of a helper answer "HWND X Y WIDTH HEIGHT CAPTION" as NAME.png.
shoot() {
  local name=$1 answer=$2 x y width height
  read -r _ x y width height _ <<<"$answer"
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$out/$name.png"
  # A window that Wine has not drawn yet is one flat colour.
  local taken colours
  taken=$(identify -format '%wx%h' "$out/$name.png")
  colours=$(identify -format '%k' "$out/$name.png")
  if [ "$taken" != "${width}x${height}" ] || [ "$colours" -lt 16 ]; then
    echo "screenshots: $name.png is $taken with $colours colours: not a picture of the window" >&2
    return 1
  fi
  echo "screenshots: $name ($width x $height): $out/$name.png"
}

# The samples in a folder of drive C:, as a user's pictures would be; the open
# and save dialogs start there too.
pictures="$WINEPREFIX/drive_c/Pictures"
mkdir -p "$pictures"
cp "$root"/samples/sample.* "$pictures/"
(cd "$pictures" && exec "$wine" "$launcher" 'C:\Pictures\sample.gif') >/dev/null 2>&1 &
viewer_process=$!
finish() {
  [ -n "${main:-}" ] && helper_run close "$main" >/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$viewer_process" 2>/dev/null || break; sleep 0.1; done
  kill "$viewer_process" 2>/dev/null || true
  wait "$viewer_process" 2>/dev/null || true
  "$wine" reg delete "$decoration" /v Decorated /f >/dev/null 2>&1 || true
}

answer=$(helper_run find Vistrel 60000) || { echo "screenshots: the viewer's window did not appear" >&2; finish; exit 1; }
main=${answer%% *}
helper_run place "$main" 16 16 800 560 >/dev/null
# The small sample zoomed in, as one would look at it.
for _ in 1 2 3; do helper_run post "$main" 40034 >/dev/null; done
sleep 1  # let the animation play a little
if wanted viewer; then shoot viewer "$(helper_run report "$main")" || { finish; exit 1; }; fi

# Windows opened by a command of the viewer: name, command id, seconds to let
# it fill in (the browser draws its thumbnails in the background), what it is.
windows=(
  "browser 40070 3 the thumbnail browser"
  "open 40036 0 the open dialog"
  "save 40002 0 the save dialog"
  "open-with 40092 0 the open-with programs dialog"
  "export-avi 40005 0 the animation export dialog"
  "information 40006 0 the image information dialog"
  "preferences 40024 0 the preferences"
  "resize 40074 0 the resize dialog"
  "color-depth 40011 0 the colour depth dialog"
  "palette 40023 0 the palette editor"
  "batch 40104 0 the batch conversion dialog"
  "multi-page 40083 0 the multi-page dialog"
  "print 40075 0 the print dialog"
  "about 40025 0 the about box"
)
for entry in "${windows[@]}"; do
  read -r name id settle what <<<"$entry"
  wanted "$name" || continue
  if answer=$(helper_run command "$main" "$id" 4000); then
    sleep "$settle"
    shoot "$name" "$(helper_run report "${answer%% *}")" || true
    helper_run close "${answer%% *}" >/dev/null || echo "screenshots: $what did not close" >&2
  else
    echo "screenshots: skipped $name: $what did not open (not built yet?)"
  fi
done
finish

# The README's pictures: small, with a 256-colour palette.
if [ ${#only[@]} -eq 0 ]; then
  for name in viewer browser save; do
    if [ -f "$out/$name.png" ]; then
      convert "$out/$name.png" -colors 256 "PNG8:$root/docs/$name.png"
      echo "screenshots: docs/$name.png"
    else
      echo "screenshots: docs/$name.png left as it was: no $name window"
    fi
  done
fi
