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

step() { printf '\n==== %s\n' "$*" >&2; }

step "setup"
scripts/bootstrap.sh
scripts/build-deps.sh --with-benchmark x86_64-w64-mingw32

step "build ($build)"
cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVISTREL_BENCHMARKS=ON -DVISTREL_TESTS=OFF >/dev/null
nice -n 10 cmake --build "$build" -j2 --target vistrel_bench

step "run under Wine"
# shellcheck source=../scripts/wine-session.sh
source scripts/wine-session.sh
wine_session_start "$build"
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
# The program writes CRLF line ends.
bash cmake/wine-run.sh "$build/bench/vistrel_bench.exe" \
  '--benchmark_filter=OpenToFirstPaint|PaintAtZoom37' --benchmark_counters_tabular=true "$@" | tr -d '\r'
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
wine_session_stop
trap - EXIT
