#!/usr/bin/env bash
# Runs a libFuzzer campaign on the format, palette and EXIF targets and keeps
# a record of it.
#
#   scripts/fuzz.sh [-j JOBS] [--seed-from-tests] [--top-up] [SECONDS] [TARGET[=SECONDS]...]
#   scripts/fuzz.sh --totals
#
# Each target (all of them when none is named) runs for SECONDS of processor
# time (60 unless given; TARGET=SECONDS sets one target's own), up to JOBS
# targets at a time (1 unless given), longest first. A run that stops on a finding is started
# again until its time is spent, so one finding does not end a campaign.
#
# Inputs: the scratch corpus build/fuzz/corpus/TARGET, the kept seeds
# fuzz/seeds/TARGET and, with --seed-from-tests, every input the format tests
# hand to the readers (they are run once with VISTREL_FIXTURE_DIR set; this
# needs the native-debug build). fuzz/dicts/TARGET.dict is the target's
# dictionary of keywords and chunk names, where its format has them.
#
# Findings: crashes, leaks and timeouts are minimised and kept in
# fuzz/seeds/TARGET as regression-* seeds, so every later test run replays
# them; out-of-memory stops are listed for a look (a reader may legitimately
# need much memory for a picture that declares a huge size).
#
# Record: each run appends one line to fuzz/record.tsv (date, target, CPU
# seconds, executions, corpus size, findings); --totals sums it per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
record="$root/fuzz/record.tsv"

if [ "${1:-}" = "--totals" ]; then
  printf '%-16s %10s %8s %14s %8s\n' target "CPU s" runs executions findings
  awk -F'\t' '!/^#/ && NF >= 6 { cpu[$2] += $3; execs[$2] += $4; found[$2] += $6; runs[$2]++ }
    END { for (t in cpu) printf "%-16s %10d %8d %14d %8d\n", t, cpu[t], runs[t], execs[t], found[t] }' "$record" | sort
  exit 0
fi

jobs=1
seed_from_tests=0
top_up=0
while [ $# -gt 0 ]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --seed-from-tests) seed_from_tests=1; shift ;;
    --top-up) top_up=1; shift ;;
    *) break ;;
  esac
done
seconds=60
if [[ ${1:-} =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi

"$root/scripts/bootstrap.sh"
cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz -j"$jobs" >/dev/null

build="$root/build/fuzz/fuzz"
work="$root/build/fuzz"
targets=()
declare -A budget=()
for arg in "$@"; do
  name=${arg%%=*}
  [ -x "$build/fuzz_$name" ] || { echo "fuzz.sh: no target $name" >&2; exit 2; }
  targets+=("$name")
  budget[$name]=$seconds
  [ "$arg" = "$name" ] || budget[$name]=${arg#*=}
done
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz_*; do
    name=$(basename "$exe" | sed 's/^fuzz_//')
    targets+=("$name")
    budget[$name]=$seconds
  done
fi

# The tests' fixtures, sorted by the reader they were handed to; the target of
# a reader is found from the target list.
if [ $seed_from_tests -eq 1 ]; then
  tests="$root/build/native-debug/tests"
  fixtures="$work/fixtures"
  rm -rf "$fixtures"
  mkdir -p "$fixtures"
  found_tests=0
  for exe in "$tests"/*_tests "$tests"/*/*_tests; do
    [ -x "$exe" ] || continue
    found_tests=1
    VISTREL_FIXTURE_DIR="$fixtures" "$exe" --gtest_brief=1 >/dev/null 2>&1 || true
  done
  [ $found_tests -eq 1 ] || { echo "fuzz.sh: build the native-debug preset first" >&2; exit 2; }
  sed -n 's/^vistrel_fuzz_target(\([a-z_0-9]*\) "\([^"]*\)".*/\1\t\2/p' "$root/fuzz/CMakeLists.txt" |
    while IFS=$'\t' read -r name reader; do
      mkdir -p "$work/corpus/$name"
      for from in "$fixtures/${reader//\//_}" "$fixtures/$name"; do
        [ -d "$from" ] && cp -n "$from"/* "$work/corpus/$name/" 2>/dev/null || true
      done
    done
  # The EXIF parser reads JPEG files; the JPEG reader reads their EXIF too.
  cp -n "$work/corpus/jpeg"/* "$work/corpus/exif/" 2>/dev/null || true
  cp -n "$work/corpus/exif"/* "$work/corpus/jpeg/" 2>/dev/null || true
fi

# With --top-up a budget is the total a target should have had over every
# run the record holds; only the rest is run.
if [ $top_up -eq 1 ] && [ -f "$record" ]; then
  declare -A had=()
  while IFS=$'\t' read -r _ name cpu _; do had[$name]=$((${had[$name]:-0} + cpu)); done < <(grep -v '^#' "$record")
  remaining=()
  for name in "${targets[@]}"; do
    budget[$name]=$((budget[$name] - ${had[$name]:-0}))
    [ "${budget[$name]}" -gt 0 ] && remaining+=("$name")
  done
  targets=("${remaining[@]}")
fi

# Seeding alone: scripts/fuzz.sh --seed-from-tests 0
[ "$seconds" -gt 0 ] || [ $# -gt 0 ] || exit 0

# Keeps what a run found; prints how many findings it kept.
keep_findings() {
  local target=$1 artifacts=$2 seeds=$3 kept=0 found base
  for found in "$artifacts"*; do
    [ -f "$found" ] || continue
    base=$(basename "$found")
    case $base in
      crash-*|leak-*|timeout-*)
        # A minimised input replays faster and shows the cause more plainly.
        "$build/fuzz_$target" -minimize_crash=1 -max_total_time=60 -timeout=5 -rss_limit_mb=2048 \
          -exact_artifact_path="$artifacts/min-$base" "$found" >/dev/null 2>&1 || true
        if [ -s "$artifacts/min-$base" ]; then cp "$artifacts/min-$base" "$seeds/regression-$base"
        else cp "$found" "$seeds/regression-$base"; fi
        echo "  $target: kept $base as a regression seed" >&2
        kept=$((kept + 1)) ;;
      min-*) continue ;;
      *) echo "  $target: look at $found" >&2; kept=$((kept + 1)) ;;
    esac
    mkdir -p "$artifacts/seen"
    mv "$found" "$artifacts/seen/"
  done
  echo $kept
}

cpu_seconds() {  # the user and system time `times` printed for the children
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }' "$1"
}

run_target() {
  local target=$1 total=${budget[$1]}
  local seeds="$root/fuzz/seeds/$target" corpus="$work/corpus/$target"
  local artifacts="$work/artifacts/$target/" log="$work/$target.log" spent="$work/$target.times"
  local dict="$root/fuzz/dicts/$target.dict" options=() cpu=0 runs=0 execs findings size
  mkdir -p "$corpus" "$artifacts" "$seeds"
  [ -f "$dict" ] && options+=(-dict="$dict")
  echo "fuzzing $target for ${total} CPU s" >&2
  : >"$log"
  # The budget is processor time: on a busy machine a run is given the rest
  # again until it has had it all. Runs start again after findings too, but
  # not without end when one input stops every run.
  while [ "$cpu" -lt "$total" ] && [ "$runs" -lt 20 ]; do
    runs=$((runs + 1))
    "$build/fuzz_$target" -max_total_time=$((total - cpu)) -rss_limit_mb=2048 -timeout=5 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "${options[@]}" "$corpus" "$seeds" >>"$log" 2>&1 || true
    times >"$spent"
    cpu=$(cpu_seconds "$spent")
  done
  findings=$(keep_findings "$target" "$artifacts" "$seeds")
  execs=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$log")
  size=$(find "$corpus" -type f | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%MZ)" "$target" "$cpu" "$execs" "$size" "$findings" >>"$record"
  echo "  $target: ${cpu} CPU s, $execs executions, corpus $size, findings $findings" >&2
  [ "$findings" -eq 0 ]
}

[ -f "$record" ] || printf '# date\ttarget\tCPU seconds\texecutions\tcorpus size\tfindings\n' >"$record"

# Longest first, so the campaign's tail is short.
mapfile -t order < <(for t in "${targets[@]}"; do printf '%s %s\n' "${budget[$t]}" "$t"; done | sort -rn | cut -d' ' -f2)
status=0
running=0
for target in "${order[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
