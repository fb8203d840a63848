#!/usr/bin/env bash
# Runs the shell-extension benchmarks (bench/shell_win_bench.cpp) under Wine:
# the thumbnail at 256 x 256 of a 4000 x 3000 JPEG against a full load of
# it, and a right click's QueryContextMenu. Builds what bench/viewer_wine.sh
# builds; prints the table and the thumbnail / full-load ratio.
#
# Usage: bench/shell_wine.sh [BUILD_DIR] [BENCHMARK_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/bench-win64}
[ $# -eq 0 ] || shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bench/viewer_wine.sh "$build" '--benchmark_filter=^Shell' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@" | tee "$out"
awk '$1 == "ShellExtractThumbnail_median" { thumb = $2 } $1 == "ShellFullLoad_median" { full = $2 }
     END { if (thumb && full) printf "thumbnail / full load (medians): %.3f\n", thumb / full }' "$out"
