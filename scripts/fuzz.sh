#!/usr/bin/env bash
# Runs a libFuzzer campaign on each format target (or the ones named) for the
# given number of seconds each. New inputs stay in a scratch corpus under
# build/fuzz; crashes and leaks are copied into the target's seed folder so
# every later test run replays them. Timeouts and out-of-memory stops are
# listed for a look: a reader may legitimately take that long on a tiny file
# that declares a huge picture.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 300 bmp
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true

"$root/scripts/bootstrap.sh"
cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz -j2 >/dev/null

build="$root/build/fuzz/fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

status=0
for target in "${targets[@]}"; do
  seeds="$root/fuzz/seeds/$target"
  corpus="$root/build/fuzz/corpus/$target"
  artifacts="$root/build/fuzz/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts" "$seeds"
  echo "fuzzing $target for ${seconds}s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 \
       -artifact_prefix="$artifacts" "$corpus" "$seeds" >"$root/build/fuzz/$target.log" 2>&1; then
    status=1
    echo "  $target found a problem; see build/fuzz/$target.log"
  fi
  for found in "$artifacts"*; do
    [ -e "$found" ] || continue
    case $(basename "$found") in
      crash-*|leak-*)
        cp "$found" "$seeds/regression-$(basename "$found")"
        echo "  kept $(basename "$found") as a regression seed" ;;
      *) echo "  look at $found" ;;
    esac
  done
done
exit $status
