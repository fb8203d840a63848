#!/usr/bin/env bash
# The main job: builds the Windows viewer (Vistrel.exe and Vistrel.dll) and
# shows it under Wine on the bundled sample animation, or on the files given:
#
#   scripts/run.sh [FILE...]
#
# With a screen (a usable DISPLAY) the viewer stays open until you close it.
# Without one, Xvfb stands in: the viewer is shown there, a screenshot of its
# window is saved as build/win64/run/viewer.png, and the viewer is closed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/bootstrap.sh"
"$root/scripts/build-deps.sh" x86_64-w64-mingw32
cmake --preset win64 -S "$root" >/dev/null
cmake --build --preset win64 --target Vistrel vistrel_launcher -j2 >/dev/null
build="$root/build/win64"
launcher="$build/library/Vistrel.exe"

files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$root/samples/sample.gif")
# The viewer takes Windows paths: Wine maps the Unix root to drive Z:.
arguments=()
for file in "${files[@]}"; do
  absolute=$(realpath -- "$file")
  arguments+=("Z:${absolute//\//\\}")
done

had_display=0
if [ -n "${DISPLAY:-}" ] && timeout 5 xwininfo -root >/dev/null 2>&1; then had_display=1; fi

# shellcheck source=scripts/wine-session.sh
source "$root/scripts/wine-session.sh"
wine_session_start "$build"
trap wine_session_stop EXIT
trap 'exit 130' INT TERM

if [ "$had_display" = 1 ]; then
  /usr/lib/wine/wine64 "$launcher" "${arguments[@]}"
  exit 0
fi

out="$build/run"
mkdir -p "$out"
screenshot="$out/viewer.png"
rm -f "$screenshot"
/usr/lib/wine/wine64 "$launcher" "${arguments[@]}" >/dev/null 2>&1 &
viewer=$!

# The main window's caption is "Vistrel - [path]" once the file is open.
window=""
for _ in $(seq 1 300); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Vistrel - \[/ { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "run: the viewer's window did not appear" >&2
  kill "$viewer" 2>/dev/null || true
  exit 1
fi
sleep 2  # let the animation play a little
import -window "$window" "$screenshot"
echo "The viewer showed ${files[*]}; screenshot of its window: $screenshot"

# Closing the window ends the program as a user's close would.
/usr/lib/wine/wine64 taskkill /im Vistrel.exe >/dev/null 2>&1 || true
for _ in $(seq 1 50); do
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.2
done
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true
