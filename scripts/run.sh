#!/usr/bin/env bash
# Sets up what is missing, builds what the viewer needs (no tests, no benchmarks) and starts it, on the
# bundled sample model unless files are given. Without a display the viewer runs on a virtual screen:
# once its window shows and the screen has settled, a screenshot is saved under build/artifacts, its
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
echo "run.sh: no display; running the viewer on a virtual screen (Xvfb)"
# Inside the virtual screen: start the viewer, wait for its main window (named after the product and
# larger than the splash), grab the screen once it holds still and end the viewer.
exec xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
  shot=$1; grab=$2; bin=$3; shift 3
  "$bin" "$@" &
  viewer=$!
  shown=""
  for _ in $(seq 1 240); do
    kill -0 "$viewer" 2>/dev/null || break
    if xwininfo -root -tree 2>/dev/null |
        awk "/\"Tarsilon\"/ { split(\$0, a, \" \"); for (i in a) if (a[i] ~ /^[0-9]+x[0-9]+\\+/) { split(a[i], s, \"[x+]\"); if (s[1] > 600) f = 1 } } END { exit !f }"; then
      shown=1
      break
    fi
    sleep 0.5
  done
  status=0
  if [ -n "$shown" ]; then
    # The model loads after the window shows: grab once the screen has held still for two seconds
    # (three equal grabs a second apart), or after a minute.
    sleep 2
    still=0
    for _ in $(seq 1 60); do
      "$grab" "$shot.next" || break
      if [ -f "$shot" ] && cmp -s "$shot" "$shot.next"; then
        still=$((still + 1))
      else
        still=0
      fi
      mv "$shot.next" "$shot"
      [ "$still" -ge 2 ] && break
      sleep 1
    done
    rm -f "$shot.next"
    if [ -f "$shot" ]; then
      echo "run.sh: screenshot saved to $shot"
    else
      status=1
    fi
  else
    echo "run.sh: the viewer window did not show" >&2
    status=1
  fi
  kill -TERM "$viewer" 2>/dev/null || true
  wait "$viewer" 2>/dev/null || true
  exit $status
' run-viewer "$SHOT" "$BUILD/tools/TarsilonScreenGrab" "$BIN" "$@"
