#!/usr/bin/env bash
# Runs every test: the native build under AddressSanitizer and UBSan, the
# x86_64 Windows build under Wine, and a compile-and-link check of the i686
# Windows build. Installs what is missing first. Exits non-zero on any failure.
#   VISTREL_SKIP_WIN32=1  leaves out the i686 build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

step() { printf '\n==== %s\n' "$*"; }
failed=()

# Names the failed tests of a build folder with the first failure lines of
# each, so that the end of the output tells what went wrong.
summarize_failures() {
  local dir=$1
  local list="$dir/Testing/Temporary/LastTestsFailed.log"
  [ -s "$list" ] || return 0
  printf '\nFailed in %s:\n' "$dir"
  cut -d: -f2- "$list" | head -n 40 | while IFS= read -r name; do
    printf '  %s\n' "$name"
    awk -v start="Testing: $name" '
      index($0, start) && substr($0, index($0, start)) == start { inside = 1; next }
      inside && /^<end of output>/ { exit }
      inside && /Failure|rror|Expected|Which is|Value of|Actual|Timeout|FAIL|Sanitizer/ { print "      " substr($0, 1, 200); if (++shown == 6) exit }
    ' "$dir/Testing/Temporary/LastTest.log"
  done
}

step "setup"
scripts/bootstrap.sh
scripts/build-deps.sh x86_64-w64-mingw32
[ "${VISTREL_SKIP_WIN32:-0}" = 1 ] || scripts/build-deps.sh i686-w64-mingw32

step "native (AddressSanitizer + UBSan)"
cmake --preset native-debug >/dev/null
cmake --build --preset native-debug -j2
ctest --preset native-debug || failed+=("native")

step "win64 (under Wine)"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2
# shellcheck source=wine-session.sh
source scripts/wine-session.sh
wine_session_start build/win64
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
ctest --preset win64 || failed+=("win64")
wine_session_stop
trap - EXIT

if [ "${VISTREL_SKIP_WIN32:-0}" != 1 ]; then
  step "win32 (compile and link)"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j2 || failed+=("win32 build")
fi

if [ ${#failed[@]} -gt 0 ]; then
  summarize_failures build/native-debug
  summarize_failures build/win64
  printf '\nFAILED: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nAll test runs passed.\n'
