#!/bin/sh
# Runs a test command on an X server of its own, so that its windows, focus and screen grabs neither
# disturb nor depend on other tests running at the same time. The server picks a free display
# number itself (-displayfd), so parallel starts never collide. The command gets a temporary folder
# of its own (tests/support/private-tmpdir.sh), removed afterwards.
# Usage: run-on-display.sh [--two-screens] [--window-manager] COMMAND [ARGS...]
#   --two-screens     1920x1080 at pixel ratio 1 and 1280x1024 at pixel ratio 1.5, as Xinerama heads
#                     (RANDR off, so that Qt lists the heads as screens)
#   --window-manager  openbox manages the server's windows from before the command starts
set -eu
screens="-screen 0 1920x1080x24"
two_screens=""
window_manager=""
if [ "${1:-}" = "--two-screens" ]; then
  shift
  two_screens=1
  screens="+xinerama -extension RANDR -screen 0 1920x1080x24 -screen 1 1280x1024x24"
  export QT_SCREEN_SCALE_FACTORS="1;1.5"
fi
if [ "${1:-}" = "--window-manager" ]; then
  shift
  window_manager=1
fi
export LIBGL_ALWAYS_SOFTWARE=1
export TARSILON_OWN_DISPLAY=1
. "$(dirname "$0")/private-tmpdir.sh"

tmp=""
pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$tmp" ] && rm -rf "$tmp"
  private_tmpdir_cleanup
}
trap cleanup EXIT
trap 'exit 143' TERM INT

if ! command -v Xvfb >/dev/null 2>&1; then
  # Under CI, or for a test that needs real screens, a missing X server is a failure: falling
  # back would let those tests skip and pass without testing anything.
  if [ "${CI:-}" = "true" ] || [ -n "${two_screens:-}" ] || [ -n "${window_manager:-}" ]; then
    echo "run-on-display.sh: no X server: Xvfb is not installed (run scripts/bootstrap.sh)" >&2
    exit 1
  fi
  echo "run-on-display.sh: Xvfb not found, running offscreen" >&2
  export QT_QPA_PLATFORM=offscreen
  set +e
  "$@"
  exit $?
fi
export QT_QPA_PLATFORM=xcb

tmp=$(mktemp -d)
mkfifo "$tmp/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset $screens 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pid=$!
if ! read -r number <"$tmp/display"; then
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
if [ -n "$window_manager" ]; then
  if ! command -v openbox >/dev/null 2>&1; then
    echo "run-on-display.sh: no window manager: openbox is not installed (run scripts/bootstrap.sh)" >&2
    exit 1
  fi
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  wm_pid=$!
  # Managing once it names its check window on the root window.
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      cat "$tmp/openbox.log" >&2
      exit 1
    fi
    sleep 0.05
  done
fi
set +e
"$@"
rc=$?
exit $rc
