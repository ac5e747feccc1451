#!/bin/sh
# The viewer benchmark: opens three large tilesets, one after another, each in a fresh viewer of its own
# (the build's host and modules with the road probe, which reports when a load ends) on an X server of its
# own, with fresh HOME and XDG folders:
#   flat    a 64 MiB document of about 895,000 tiles under one root, one tile in a hundred drawing one splat
#   lod     a 300,000-tile city quadtree, every tile with content (one-splat payloads)
#   nested  a chain of twenty 10 MB documents
#   deep    (only when named in VIEWER_BENCH_MODELS) the lod quadtree 1,500 characters deep, its contents
#           spelled "./tiles/…": 300,000 distinct payload files whose sizes the viewer adds up
#   chainN  (only when named, e.g. chain3 chain5) a chain of N documents of about 58 MB, each root naming
#           the next document first and then 800,000 flat tiles, one in a hundred drawing one splat
#   hidden  (only when named) the flat document with every window of the viewer held unmapped until the case
#           ends, as a desktop keeps a program started minimised (tests/support/hold-windows.cpp, the window
#           manager of the case's X server then): the viewer draws no frame of it. The ping goes to the held
#           main window (the first of at least half a megapixel), which answers while unmapped
# For each it prints the viewer's peak memory (VmHWM, sampled from /proc), the longest answer to the
# desktop's _NET_WM_PING sent every 50 ms over the whole case (gui-ping), the probe's longest event-loop
# stall during the load, the time until the model is loaded, the resident memory once the probe has replaced
# the model by the small sample, the time from SIGTERM to the exit, and the CPU time the viewer took until
# the SIGTERM (all its threads, the software renderer's included). Each case lasts SECONDS (120) and
# the exit wait at most as long.
#   bench/viewer-load/run.sh [BUILD_DIR]
# VIEWER_BENCH_SECONDS sets the case length; VIEWER_BENCH_MODELS the models run ("flat lod nested");
# GUI_PING_SOURCE the ping tool's C source (by default the gui-ping.c of the shared tools folder beside
# the checkout, built into BUILD_DIR when present; without it no ping figures). VIEWER_BENCH_TOOLS names
# the build folder whose model generator is used and that keeps the models and the tools (by default
# BUILD_DIR), so that another build's viewer can be measured without writing into it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/probe-viewer.sh"
build=$(cd "${1:-build}" && pwd)
probe_viewer_on_display "$here/run.sh" "$here/../.."
cap=${VIEWER_BENCH_SECONDS:-120}
sample=$(cd "$here/../.." && pwd)/samples/tarsilon-sample.ply
tools=$(cd "${VIEWER_BENCH_TOOLS:-$build}" && pwd)
models=${VIEWER_BENCH_MODELS:-flat lod nested}

data=$tools/bench-data/viewer-load
generate() { "$tools/bin/bench/ViewerLoadModels" "$data" "$@"; }
if [ ! -f "$data/nested/doc19.json" ] || [ ! -f "$data/lod/root.glb" ]; then
  generate
fi
for name in $models; do
  case $name in
    deep) [ -d "$data/deep" ] || generate 300000 deep ;;
    chain*) [ -f "$data/$name/x" ] || generate 300000 "$name" ;;
  esac
done

ping=""
ping_source=${GUI_PING_SOURCE:-$(cd "$here/../.." && pwd)/../shared/tools/gui-ping.c}
if [ -f "$ping_source" ] && cc -O2 -o "$tools/bin/bench/gui-ping" "$ping_source" -lX11; then
  ping=$tools/bin/bench/gui-ping
else
  echo "gui-ping: $ping_source is missing or does not build: no ping figures"
fi
hold=""
case " $models " in
  *" hidden "*) c++ -O2 -o "$tools/bin/bench/hold-windows" "$here/../../tests/support/hold-windows.cpp" -lX11 &&
    hold=$tools/bin/bench/hold-windows ;;
esac

probe_viewer_setup

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
# status PID FIELD: the field of /proc/PID/status in MB, empty once the process is gone.
status() { awk -v f="$2:" '$1 == f { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || true; }
# cputime PID: user and system time of the process in seconds, empty once it is gone.
ticks=$(getconf CLK_TCK)
cputime() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk -v t="$ticks" '{ printf "%.1f", ($12 + $13) / t }' || true; }

printf 'load average: %s, case length %s s\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$cap"
printf '%-7s %9s %8s %9s %8s %11s %10s %9s %6s %s\n' model loaded/s peak/MB ping/ms pings stall/ms closed/MB term/s cpu/s exit
for name in $models; do
  home=$work/home-$name
  report=$work/report-$name
  probe_viewer_home "$home"
  folder=$name
  [ "$name" = hidden ] && folder=flat
  model=$data/$folder/tileset.json
  [ -f "$model" ] || model=$(find "$data/$folder" -name tileset.json -print -quit)
  holder=""
  if [ "$name" = hidden ] && [ -n "$hold" ]; then
    "$hold" >"$work/hold-$name" 2>&1 &
    holder=$!
    until grep -q '^holding' "$work/hold-$name" 2>/dev/null || ! kill -0 "$holder" 2>/dev/null; do sleep 0.05; done
  fi
  started=$(now)
  probe_viewer_env "$home" TARSILON_TEST_ROAD_REPORT="$report" TARSILON_TEST_ROAD_NEXT="$sample" \
    "$app/Tarsilon" "$model" >"$work/log-$name" 2>&1 &
  viewer=$!
  pinger=""
  if [ -n "$ping" ] && [ -n "$holder" ]; then
    # Held windows are not viewable, so the ping tool is told which one: the main window once it asks to map.
    main=""
    while [ -z "$main" ] && kill -0 "$viewer" 2>/dev/null && [ "$(ms "$started" "$(now)")" -lt $(( cap * 1000 )) ]; do
      main=$(awk -v pid="$viewer" '$1 == "held" && $4 == pid { split($3, s, "x"); if (s[1] * s[2] >= 500000) { print $2; exit } }' \
        "$work/hold-$name")
      [ -n "$main" ] || sleep 0.05
    done
    if [ -n "$main" ]; then
      PING_WINDOW=$main "$ping" "$viewer" "$cap" >"$work/ping-$name" 2>&1 &
      pinger=$!
    fi
  elif [ -n "$ping" ]; then
    "$ping" "$viewer" "$cap" >"$work/ping-$name" 2>&1 &
    pinger=$!
  fi

  # Samples until the ping ends (it pings for the case's length once the window shows), or the case's
  # length passes without a ping, or the viewer is gone.
  loaded=- peak=- closed=- rss=- idle="" cpu=-
  while kill -0 "$viewer" 2>/dev/null; do
    used=$(cputime "$viewer")
    [ -n "$used" ] && cpu=$used
    hwm=$(status "$viewer" VmHWM)
    rss=$(status "$viewer" VmRSS)
    [ -n "$hwm" ] && peak=$hwm
    if [ "$loaded" = - ] && grep -qE '^(succeeded|failed|rejected)' "$report" 2>/dev/null; then
      loaded=$(awk -v t="$(ms "$started" "$(now)")" -v r="$(grep -m1 -E '^(succeeded|failed|rejected)' "$report" | cut -f1)" \
        'BEGIN { printf "%.1f%s", t / 1000, r == "succeeded" ? "" : " " r }')
    fi
    [ -z "$idle" ] && grep -qx idle "$report" 2>/dev/null && idle=1
    elapsed=$(ms "$started" "$(now)")
    if [ -n "$pinger" ]; then
      kill -0 "$pinger" 2>/dev/null || break
      # A window that never shows: the ping gives up after the case's length.
      [ "$elapsed" -gt $(( (2 * cap + 30) * 1000 )) ] && break
    elif [ "$elapsed" -gt $(( cap * 1000 )) ]; then
      break
    fi
    sleep 0.2
  done
  [ -n "$idle" ] && [ -n "$rss" ] && closed=$rss

  # SIGTERM, as a logout or a kill sends it; the exit is awaited as long as a case lasts.
  termed=$(now)
  term=- code=-
  if kill -TERM "$viewer" 2>/dev/null; then
    while kill -0 "$viewer" 2>/dev/null && [ "$(ms "$termed" "$(now)")" -lt $(( cap * 1000 )) ]; do
      hwm=$(status "$viewer" VmHWM)
      [ -n "$hwm" ] && peak=$hwm
      sleep 0.05
    done
    if kill -0 "$viewer" 2>/dev/null; then
      term=">$cap"
      kill -KILL "$viewer" 2>/dev/null || true
    else
      term=$(awk -v t="$(ms "$termed" "$(now)")" 'BEGIN { printf "%.2f", t / 1000 }')
    fi
  fi
  code=0
  wait "$viewer" 2>/dev/null || code=$?
  viewer=""
  longest=- pings=-
  if [ -n "$pinger" ]; then
    kill "$pinger" 2>/dev/null || true
    wait "$pinger" 2>/dev/null || true
    if line=$(grep -m1 '^longest' "$work/ping-$name"); then
      longest=$(echo "$line" | cut -d' ' -f2)
      pings=$(echo "$line" | cut -d' ' -f4)
    fi
  fi
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    echo "hidden: $(grep -c '^held' "$work/hold-$name") windows held, main window ${main:-never held}"
  fi
  stall=$(grep -m1 '^stall' "$report" 2>/dev/null | cut -f2)
  printf '%-7s %9s %8s %9s %8s %11s %10s %9s %6s %s\n' "$name" "$loaded" "$peak" "$longest" "$pings" "${stall:--}" \
    "$closed" "$term" "$cpu" "$code"
  rm -rf "$home"
done
