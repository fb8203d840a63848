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

# shellcheck source=wine_program.sh
source bench/wine_program.sh

step "setup"
scripts/bootstrap.sh
scripts/build-deps.sh x86_64-w64-mingw32
wine_program_build "$build" vistrel_viewer_soak -DVISTREL_SOAK=ON
wine_program_session "$build"
start=$(date +%s)
status=0
# The program writes CRLF line ends.
bash cmake/wine-run.sh "$build/bench/vistrel_viewer_soak.exe" "$@" | tr -d '\r' || status=$?
printf 'took %d s\n' $(($(date +%s) - start))
wine_session_stop
trap - EXIT
exit $status
