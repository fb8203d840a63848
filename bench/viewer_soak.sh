#!/usr/bin/env bash
# Builds and runs the viewer soak (bench/viewer_soak_win.cpp) under Wine:
# 1000 open/close cycles over a mixed set in one viewer, then 100 re-opens
# while a large progressive JPEG is still loading, sampling the commit
# charge, GDI and USER objects and handles. Not part of the tests: it takes
# minutes. Exits non-zero on a hang, a crash or a level that keeps growing.
#
# Usage: bench/viewer_soak.sh [BUILD_DIR] [CYCLES [REOPENS]]
#   BUILD_DIR defaults to build/soak-win64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/soak-win64}
[ $# -eq 0 ] || shift

step() { printf '\n==== %s\n' "$*" >&2; }

step "setup"
scripts/bootstrap.sh
scripts/build-deps.sh x86_64-w64-mingw32

step "build ($build)"
cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVISTREL_SOAK=ON -DVISTREL_TESTS=OFF >/dev/null
nice -n 10 cmake --build "$build" -j2 --target vistrel_viewer_soak

step "run under Wine"
# shellcheck source=../scripts/wine-session.sh
source scripts/wine-session.sh
wine_session_start "$build"
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
start=$(date +%s)
status=0
# The program writes CRLF line ends.
bash cmake/wine-run.sh "$build/bench/vistrel_viewer_soak.exe" "$@" | tr -d '\r' || status=$?
printf 'took %d s\n' $(($(date +%s) - start))
wine_session_stop
trap - EXIT
exit $status
