#!/usr/bin/env bash
# Builds and runs the viewer-window benchmarks (bench/viewer_win_bench.cpp)
# under Wine, from a clean machine: the Debian packages, Google Benchmark for
# MinGW x86_64 (built on demand into the deps cache), a Release win64 build of
# vistrel_bench, a Wine session; prints the table and the load average.
#
# Usage: bench/viewer_wine.sh [BUILD_DIR] [BENCHMARK_ARGS...]
#   BUILD_DIR defaults to build/bench-win64; BENCHMARK_ARGS go to the program
#   after the default filter, so a --benchmark_filter given here wins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/bench-win64}
[ $# -eq 0 ] || shift

# shellcheck source=wine_program.sh
source bench/wine_program.sh

step "setup"
scripts/bootstrap.sh
scripts/build-deps.sh --with-benchmark x86_64-w64-mingw32
wine_program_build "$build" vistrel_bench -DVISTREL_BENCHMARKS=ON
wine_program_session "$build"
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
# The program writes CRLF line ends.
bash cmake/wine-run.sh "$build/bench/vistrel_bench.exe" \
  '--benchmark_filter=OpenToFirstPaint|PaintAtZoom37' --benchmark_counters_tabular=true "$@" | tr -d '\r'
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
wine_session_stop
trap - EXIT
