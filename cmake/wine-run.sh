#!/usr/bin/env bash
# Runs a Windows program under wine64: the CMAKE_CROSSCOMPILING_EMULATOR of the
# x86_64 MinGW toolchain (ctest, gtest_discover_tests and add_custom_command call it
# as `wine-run.sh PROGRAM.exe ARGS...`). Returns the program's exit code (mod 256);
# the output is passed through untouched (CRLF line ends).
#
# Which Wine prefix and TMPDIR (Wine finds its server's socket under $TMPDIR, so a
# run with another TMPDIR would start a second wineserver on the same prefix):
#  - WINEPREFIX set in the environment (scripts/wine-session.sh exports it with
#    TMPDIR): both are used as they are, and the session's wineserver serves the run;
#  - otherwise BUILD/wineprefix and BUILD/tmp, BUILD being $VISTREL_WINE_BUILD_DIR
#    or else the CMake build folder holding the program (nearest parent folder with
#    a CMakeCache.txt): the folders `wine_session_start BUILD` uses, whatever the
#    working directory.
# A missing prefix is created first (Mono/Gecko installers and menu entries off).
# When no wineserver runs for the prefix, one is started that stays
# $VISTREL_WINE_LINGER seconds (default 30) after its last client, and warmed up
# with output to /dev/null, so later runs are fast and no Wine background process
# holds the caller's output pipes open.
# WINEDEBUG is -all unless VISTREL_WINEDEBUG says otherwise.
set -u

wine=/usr/lib/wine/wine64              # never /usr/bin/wine: it may pick the 32-bit loader
wineserver=/usr/lib/wine/wineserver64

if [ $# -eq 0 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

if [ -z "${WINEPREFIX:-}" ]; then
  build=${VISTREL_WINE_BUILD_DIR:-}
  if [ -z "$build" ]; then
    case $1 in
      */*) dir=${1%/*} ;;
      *) dir=. ;;
    esac
    dir=$(cd -- "${dir:-/}" 2>/dev/null && pwd -P) || dir=
    while [ -n "$dir" ]; do
      case $dir in
        */CMakeFiles|*/CMakeFiles/*) ;;   # try_compile folders have a cache of their own
        *) if [ -f "$dir/CMakeCache.txt" ]; then build=$dir; break; fi ;;
      esac
      dir=${dir%/*}
    done
  fi
  if [ -z "$build" ]; then
    echo "wine-run.sh: $1 is not inside a CMake build folder; set WINEPREFIX (and TMPDIR) or VISTREL_WINE_BUILD_DIR" >&2
    exit 125
  fi
  export WINEPREFIX="$build/wineprefix"
  export TMPDIR="$build/tmp"
fi
export WINEDEBUG="${VISTREL_WINEDEBUG:--all}"
mkdir -p "$WINEPREFIX" "${TMPDIR:-/tmp}" || exit 125

# rc 0: started a server (none was running); rc 2: one is running already.
if "$wineserver" -p"${VISTREL_WINE_LINGER:-30}" </dev/null >/dev/null 2>&1; then
  started_server=1
else
  started_server=0
fi

# .update-timestamp is written by the prefix set-up (wineboot).
if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
  (
    flock 8
    if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" \
        "$wine" wineboot -i </dev/null >/dev/null 2>&1
    fi
  ) 8>"$WINEPREFIX.lock"
fi

if [ "$started_server" -eq 1 ]; then
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
fi

exec "$wine" "$@"
