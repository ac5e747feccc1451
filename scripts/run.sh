#!/usr/bin/env bash
# Sets up what is missing, builds what the viewer needs (no tests, no benchmarks) and starts it, on the
# bundled sample model unless files are given. Without a display the viewer runs on a virtual screen:
# once its window shows and the canvas has settled, a screenshot is saved under build/artifacts, its
# path printed, and the viewer stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh TarsilonViewer
BUILD=${TARSILON_BUILD_DIR:-build}
BIN=$BUILD/bin/Tarsilon
if [ $# -eq 0 ]; then
  set -- samples/*.ply
  [ -e "$1" ] || set --
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$BIN" "$@"
fi

mkdir -p "$BUILD/artifacts"
SHOT=$(cd "$BUILD/artifacts" && pwd)/viewer-$(date +%Y%m%d-%H%M%S).png
GRAB=$BUILD/tools/TarsilonScreenGrab
echo "run.sh: no display; running the viewer on a virtual screen (Xvfb)"
# A folder of this run's own (0700): the viewer's and the grabber's runtime folder, and the virtual
# screen's access cookie. The server picks a free display number itself (-displayfd), so two runs at
# once never collide; only holders of the cookie connect to it.
run=$(mktemp -d)
export XDG_RUNTIME_DIR=$run/runtime XAUTHORITY=$run/Xauthority
mkdir -m 0700 "$XDG_RUNTIME_DIR"
xvfb=""
viewer=""
finish() {
  [ -n "$viewer" ] && kill -TERM "$viewer" 2>/dev/null && wait "$viewer" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$run"
}
trap finish EXIT
trap 'exit 143' TERM INT
# A cookie for any display number of this machine (the number is known only once the server runs).
: >"$XAUTHORITY"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$(mcookie)" | xauth -q -f "$XAUTHORITY" nmerge -
mkfifo "$run/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 1920x1080x24 3>"$run/display" >"$run/xvfb.log" 2>&1 &
xvfb=$!
if ! read -r number <"$run/display"; then
  cat "$run/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"

# Start the viewer, wait for its main window (named after the product and larger than the splash) and for
# the load of the files to end, and grab the screen once the canvas holds still with the model drawn
# (TarsilonScreenGrab --settled).
"$BIN" "$@" &
viewer=$!
shown=""
for _ in $(seq 1 240); do
  kill -0 "$viewer" 2>/dev/null || break
  if xwininfo -root -tree 2>/dev/null |
      awk '/"Tarsilon"/ { split($0, a, " "); for (i in a) if (a[i] ~ /^[0-9]+x[0-9]+\+/) { split(a[i], s, "[x+]"); if (s[1] > 600) f = 1 } } END { exit !f }'; then
    shown=1
    break
  fi
  sleep 0.5
done
if [ -z "$shown" ]; then
  echo "run.sh: the viewer window did not show" >&2
  exit 1
fi
# The files open behind the "Loading Data" dialog, and the model shows once it has gone: on a busy machine
# the canvas may hold still under the dialog for seconds. A file refused at once shows no dialog, so it is
# looked for in the first 120 s only; once shown, it is waited for as long as the load takes.
if [ $# -gt 0 ]; then
  dialog=""
  for _ in $(seq 1 1200); do
    kill -0 "$viewer" 2>/dev/null || break
    if xwininfo -root -tree 2>/dev/null | grep -q '"Loading Data"'; then
      dialog=1
      break
    fi
    sleep 0.1
  done
  while [ -n "$dialog" ] && kill -0 "$viewer" 2>/dev/null && xwininfo -root -tree 2>/dev/null | grep -q '"Loading Data"'; do
    sleep 0.1
  done
fi
"$GRAB" --settled "$SHOT"
echo "run.sh: screenshot saved to $SHOT"
