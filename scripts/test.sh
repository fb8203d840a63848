#!/usr/bin/env bash
# Runs every test: the native build under AddressSanitizer and UBSan, the
# x86_64 Windows build under Wine, and a compile-and-link check of the i686
# Windows build. Installs what is missing first. Exits non-zero on any failure.
#   VISTREL_SKIP_WIN32=1  leaves out the i686 build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each step's wall-clock time, listed at the end.
times=()
step_name=
step_start=$SECONDS
end_step() {
  [ -z "$step_name" ] || times+=("$(printf '%5d s  %s' $((SECONDS - step_start)) "$step_name")")
  step_name=
}
step() {
  end_step
  step_name=$*
  step_start=$SECONDS
  printf '\n==== %s\n' "$*"
}
failed=()

# Names the failed tests of a build folder (a GoogleTest suite or a reference
# check) with, for a suite, its failed cases or the case it died in, and the
# first failure lines of each, so that the end of the output tells what went wrong.
summarize_failures() {
  local dir=$1
  local list="$dir/Testing/Temporary/LastTestsFailed.log"
  [ -s "$list" ] || return 0
  printf '\nFailed in %s:\n' "$dir"
  cut -d: -f2- "$list" | head -n 40 | while IFS= read -r name; do
    printf '  %s\n' "$name"
    awk -v start="Testing: $name" '
      # Inside a suite the lines of a case are held until the case ends.
      function note(line) {
        if (running == "") { if (loose++ < 6) print "      " line }
        else if (held++ < 6) lines = lines "\n          " line
      }
      function report(how) {
        if (cases++ < 10) print "      " running how lines
        running = ""; lines = ""; held = 0
      }
      index($0, start) && substr($0, index($0, start)) == start { inside = 1; next }
      !inside { next }
      { sub(/\r$/, "") }
      /^<end of output>/ { if (running != "") report(" (did not finish: crash or timeout)"); exit }
      /^\[ RUN      \] / { running = substr($0, 14); lines = ""; held = 0; next }
      /^\[       OK \] / { running = ""; next }
      /^\[  FAILED  \] / { if (running != "") report(" failed"); next }
      /^\[  SKIPPED \] / { running = ""; next }
      /^\[  PASSED  \] |^\[==========\]|^\[----------\]|^ *[0-9]+ FAILED TESTS?$/ { next }
      /Failure|rror|Expected|Which is|Value of|Actual|Timeout|FAIL|Sanitizer/ { note(substr($0, 1, 200)) }
    ' "$dir/Testing/Temporary/LastTest.log"
  done
}

step "setup"
scripts/bootstrap.sh
scripts/build-deps.sh x86_64-w64-mingw32
[ "${VISTREL_SKIP_WIN32:-0}" = 1 ] || scripts/build-deps.sh --no-tests i686-w64-mingw32

step "native build (AddressSanitizer + UBSan)"
cmake --preset native-debug >/dev/null
cmake --build --preset native-debug -j2
step "native tests"
ctest --preset native-debug || failed+=("native")

step "win64 build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2
step "win64 tests (under Wine)"
# shellcheck source=wine-session.sh
source scripts/wine-session.sh
wine_session_start build/win64
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
ctest --preset win64 || failed+=("win64")
wine_session_stop
trap - EXIT

if [ "${VISTREL_SKIP_WIN32:-0}" != 1 ]; then
  # The shipped modules only: the check is whether they compile and link with
  # 32-bit pointers; the test programs run in the 64-bit builds.
  step "win32 build (compile and link)"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j2 || failed+=("win32 build")
fi
end_step
printf '\nTimes:\n'
printf '  %s\n' "${times[@]}"

if [ ${#failed[@]} -gt 0 ]; then
  summarize_failures build/native-debug
  summarize_failures build/win64
  printf '\nFAILED: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nAll test runs passed.\n'
