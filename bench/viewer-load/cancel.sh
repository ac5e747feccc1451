#!/bin/sh
# The cancel benchmark: what a Cancel gives back. Opens the viewer benchmark's models (written by
# ViewerLoadModels): "flat", a 64 MiB document of about 895,000 tiles under one root, "nested", a chain
# of twenty 10 MB documents, and on request "wide", 650 tiles of 650 leaves each naming one 72 MB GLB, in
# the build's viewer with its window shown, on an X server of its own with fresh HOME and XDG folders. At each of CANCEL_BENCH_AT seconds ("15 40 90") after the start, in a
# fresh viewer each time, it presses Escape on the loading dialog through the X server as a user does
# (press-escape.c), and 10 s later reads the viewer's resident memory. A viewer started without a model
# and read at the same moment is the reference; the target is a cancelled viewer within 150 MB of it.
#   bench/viewer-load/cancel.sh [BUILD_DIR]
# Prints per case: the model, the cancel time, whether the dialog was gone 10 s after the press ("gone",
# "shown", or "none" when no loading dialog showed then: the model had loaded), the peak and the resident
# memory (MB), and the resident memory over the reference. CANCEL_BENCH_MODELS names the models ("flat
# nested"; "wide" too), CANCEL_BENCH_DATA the folder holding them (default BUILD_DIR/bench-data/viewer-load).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/probe-viewer.sh"
build=$(cd "${1:-build}" && pwd)
probe_viewer_on_display "$here/cancel.sh" "$here/../.."

data=${CANCEL_BENCH_DATA:-$build/bench-data/viewer-load}
for name in ${CANCEL_BENCH_MODELS:-flat nested}; do
  [ -f "$data/$name/tileset.json" ] || "$build/bin/bench/ViewerLoadModels" "$data" 300000 "$name"
done
work=$(mktemp -d)
press=$work/press-escape
cc -O2 -o "$press" "$here/press-escape.c" -lX11 -ldl

viewer=""
cleanup() {
  [ -n "$viewer" ] && kill -KILL "$viewer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# status PID FIELD: the field of /proc/PID/status in MB, empty once the process is gone.
status() { awk -v f="$2:" '$1 == f { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || true; }

# start NAME [MODEL]: a viewer with fresh folders of its own, its pid in $viewer.
start() {
  home=$work/home-$1
  probe_viewer_home "$home"
  shift
  probe_viewer_env "$home" "$build/bin/Tarsilon" "$@" >"$work/log" 2>&1 &
  viewer=$!
}

# stop: SIGTERM, then SIGKILL after 60 s.
stop() {
  kill -TERM "$viewer" 2>/dev/null || true
  waited=0
  while kill -0 "$viewer" 2>/dev/null && [ "$waited" -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -KILL "$viewer" 2>/dev/null || true
  wait "$viewer" 2>/dev/null || true
  viewer=""
}

# Sleeps until SECONDS have passed since the viewer's start (process start time, in clock ticks).
sleep_until() {
  ticks=$(getconf CLK_TCK)
  started=$(awk '{ print $22 }' "/proc/$viewer/stat")
  while :; do
    up=$(awk '{ print int($1 * 100) }' /proc/uptime)
    [ $((up - started * 100 / ticks)) -ge $(($1 * 100)) ] && break
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
  done
}

printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %-9s %7s %8s %7s %8s\n' model cancel/s dialog peak/MB rss/MB over/MB
for name in ${CANCEL_BENCH_MODELS:-flat nested}; do
  for at in ${CANCEL_BENCH_AT:-15 40 90}; do
    start "no-model-$name-$at"
    sleep_until $((at + 10))
    reference=$(status "$viewer" VmRSS)
    stop
    start "cancel-$name-$at" "$data/$name/tileset.json"
    sleep_until "$at"
    dialog=none
    if "$press" "$viewer" "Loading Data"; then
      sleep 10
      dialog=gone
      "$press" --find "$viewer" "Loading Data" && dialog=shown
    else
      sleep 10
    fi
    rss=$(status "$viewer" VmRSS)
    peak=$(status "$viewer" VmHWM)
    stop
    over=-
    [ -n "$rss" ] && [ -n "$reference" ] && over=$((rss - reference))
    printf '%-7s %-9s %7s %8s %7s %8s   (no model: %s MB)\n' "$name" "$at" "$dialog" "${peak:--}" "${rss:--}" \
      "$over" "${reference:--}"
  done
done
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
