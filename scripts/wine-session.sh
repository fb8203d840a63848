# shellcheck shell=bash
# A Wine session for running the x86_64 Windows tests of one build folder.
# Source this file (bash), then:
#
#   wine_session_start BUILD_DIR   # before ctest
#   trap wine_session_stop EXIT    # or call it when done; safe twice and from a trap
#   trap 'exit 130' INT TERM       # so that Ctrl-C / kill run the EXIT trap too
#   ctest --test-dir BUILD_DIR ...
#
# wine_session_start BUILD_DIR
#   exports WINEPREFIX=BUILD_DIR/wineprefix, TMPDIR=BUILD_DIR/tmp, WINEDEBUG=-all
#   (cmake/wine-run.sh, the tests' emulator, uses them as they are); starts Xvfb on a
#   free display :90..:120 when DISPLAY is unset or unusable; creates the prefix when
#   missing; starts a persistent wineserver and does one warm-up run.
# wine_session_stop
#   stops that wineserver and the Xvfb the session started, and restores the
#   variables above (and DISPLAY) as they were.
# Returns non-zero with a message on stderr when something cannot be set up.

_vistrel_ws_here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
_VISTREL_WINE_RUN="$_vistrel_ws_here/../cmake/wine-run.sh"
unset _vistrel_ws_here
_VISTREL_WINESERVER=/usr/lib/wine/wineserver64

_vistrel_ws_say() { printf 'wine-session: %s\n' "$*" >&2; }

_vistrel_ws_now() { date +%s.%N; }

_vistrel_ws_elapsed() { # START -> seconds with 2 decimals
  awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }'
}

# Saves VAR's value (or that it was unset) once per session.
_vistrel_ws_save() {
  local var=$1
  if [ -n "${!var+x}" ]; then
    eval "_vistrel_ws_saved_$var=\"\${$var}\"; _vistrel_ws_had_$var=1"
  else
    eval "_vistrel_ws_had_$var=0"
  fi
}

_vistrel_ws_restore() {
  local var=$1 had
  had="_vistrel_ws_had_$var"
  case "${!had:-}" in
    1) local saved="_vistrel_ws_saved_$var"; export "$var=${!saved}" ;;
    0) unset "$var" ;;
  esac
  unset "_vistrel_ws_saved_$var" "_vistrel_ws_had_$var"
}

_vistrel_ws_display_usable() {
  [ -n "${DISPLAY:-}" ] || return 1
  if command -v xdpyinfo >/dev/null 2>&1; then
    timeout 5 xdpyinfo >/dev/null 2>&1
    return
  fi
  case $DISPLAY in
    :*|unix:*)
      local n=${DISPLAY#*:}
      n=${n%%.*}
      [ -S "/tmp/.X11-unix/X$n" ] ;;
    *) return 0 ;;   # remote display: trust it
  esac
}

_vistrel_ws_start_xvfb() {
  local n pid i log
  if ! command -v Xvfb >/dev/null 2>&1; then
    _vistrel_ws_say "warning: no usable DISPLAY and no Xvfb (package xvfb); running without a display"
    unset DISPLAY
    return 0
  fi
  for n in $(seq 90 120); do
    [ -e "/tmp/.X$n-lock" ] && continue
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    log="$TMPDIR/xvfb-$n.log"
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$log" 2>&1 &
    pid=$!
    for i in $(seq 1 100); do   # up to 10 s
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
      _VISTREL_XVFB_PID=$pid
      export DISPLAY=":$n"
      return 0
    fi
    # Lost a race for that display, or Xvfb failed: try the next one.
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  _vistrel_ws_say "could not start Xvfb on any display :90..:120 (last log: ${log:-none})"
  return 1
}

wine_session_start() {
  if [ $# -ne 1 ] || [ -z "$1" ]; then
    _vistrel_ws_say "usage: wine_session_start BUILD_DIR"
    return 2
  fi
  if [ -n "${_VISTREL_WS_PREFIX:-}" ]; then
    _vistrel_ws_say "a session is already running for $_VISTREL_WS_PREFIX; call wine_session_stop first"
    return 1
  fi
  if [ ! -x /usr/lib/wine/wine64 ] || [ ! -x "$_VISTREL_WINESERVER" ]; then
    _vistrel_ws_say "wine64 is not installed (package wine64: scripts/bootstrap.sh)"
    return 1
  fi
  local build t0 t rc
  build=$(mkdir -p -- "$1" && cd -- "$1" && pwd -P) || {
    _vistrel_ws_say "cannot use build folder '$1'"
    return 1
  }
  t0=$(_vistrel_ws_now)

  local v
  for v in WINEPREFIX TMPDIR WINEDEBUG DISPLAY; do _vistrel_ws_save "$v"; done
  export WINEPREFIX="$build/wineprefix" TMPDIR="$build/tmp" WINEDEBUG=-all
  _VISTREL_WS_PREFIX=$WINEPREFIX
  _VISTREL_WS_TMPDIR=$TMPDIR
  mkdir -p "$WINEPREFIX" "$TMPDIR" || { wine_session_stop; return 1; }

  if ! _vistrel_ws_display_usable; then
    _vistrel_ws_start_xvfb || { wine_session_stop; return 1; }
  fi

  # Our own persistent server; one left running for this prefix (say by wine-run.sh,
  # which lets its own go after a while) is replaced.
  rc=0
  "$_VISTREL_WINESERVER" -p </dev/null >/dev/null 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    "$_VISTREL_WINESERVER" -k >/dev/null 2>&1 || true
    timeout 20 "$_VISTREL_WINESERVER" -w >/dev/null 2>&1 || true
    "$_VISTREL_WINESERVER" -p </dev/null >/dev/null 2>&1 || {
      _vistrel_ws_say "cannot start wineserver for $WINEPREFIX"
      wine_session_stop
      return 1
    }
  fi

  # Creates the prefix when missing, then the warm-up run (starts Wine's background
  # services now, with their output to /dev/null, not in the first test).
  local new_prefix=0
  [ -f "$WINEPREFIX/.update-timestamp" ] || new_prefix=1
  t=$(_vistrel_ws_now)
  if ! timeout 180 bash "$_VISTREL_WINE_RUN" cmd /c exit </dev/null >/dev/null 2>&1; then
    _vistrel_ws_say "warm-up run under Wine failed (prefix $WINEPREFIX)"
    wine_session_stop
    return 1
  fi
  if [ "$new_prefix" -eq 1 ]; then
    _vistrel_ws_say "created Wine prefix $WINEPREFIX in $(_vistrel_ws_elapsed "$t") s"
  fi
  # Xvfb has no window manager: for a managed window Wine waits about 2 s after
  # each hide or destroy for the manager to answer, so windows stay unmanaged.
  if ! grep -qs '^"Managed"="N"' "$WINEPREFIX/user.reg"; then
    timeout 60 bash "$_VISTREL_WINE_RUN" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1 || _vistrel_ws_say "warning: could not make windows unmanaged"
  fi
  # Wine links the user's Desktop, Pictures and the other shell folders to
  # $HOME; folders of the prefix's own keep tests and screenshots off it.
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f -- "$link" && mkdir -p -- "$link"; fi
  done
  _vistrel_ws_say "ready in $(_vistrel_ws_elapsed "$t0") s (WINEPREFIX=$WINEPREFIX DISPLAY=${DISPLAY:-none})"
  return 0
}

wine_session_stop() {
  if [ -n "${_VISTREL_WS_PREFIX:-}" ]; then
    WINEPREFIX=$_VISTREL_WS_PREFIX TMPDIR=$_VISTREL_WS_TMPDIR "$_VISTREL_WINESERVER" -k >/dev/null 2>&1 || true
    WINEPREFIX=$_VISTREL_WS_PREFIX TMPDIR=$_VISTREL_WS_TMPDIR \
      timeout 20 "$_VISTREL_WINESERVER" -w >/dev/null 2>&1 || true
    unset _VISTREL_WS_PREFIX _VISTREL_WS_TMPDIR
    local v
    for v in WINEPREFIX TMPDIR WINEDEBUG DISPLAY; do _vistrel_ws_restore "$v"; done
  fi
  if [ -n "${_VISTREL_XVFB_PID:-}" ]; then
    local pid=$_VISTREL_XVFB_PID
    unset _VISTREL_XVFB_PID
    # Only the process this session started (the pid may have been reused since).
    if grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  fi
  return 0
}
