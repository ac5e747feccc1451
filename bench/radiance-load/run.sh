#!/bin/sh
# The load benchmark: writes the million-splat SH3 models once into BUILD_DIR/bench-data, then runs
# `radiance-probe --drain --stats` once per model, each in a fresh process, and prints one table row per
# model against the load targets (time from the first call to the last leaf delivered).
#   bench/radiance-load/run.sh [BUILD_DIR]
set -eu
build=${1:-build}
data=$build/bench-data
mkdir -p "$data"
"$build/tools/RadianceLoadModels" "$data"

# model  reference seconds  target seconds (empty: no reference)
models="model.ply 1.10 0.37
ksx-v4-1/scene.ksx 3.45 0.43
ksx-v4-8/scene.ksx 3.45 0.43
ksx-v3-1/scene.ksx 3.75 0.47
ksx-v3-8/scene.ksx 3.75 0.47
tiles-glb/tileset.json - -
tiles-gspk/tileset.json - -
outside-ksx-v4-1/scene.ksx 3.45 0.34
outside-ksx-v4-8/scene.ksx 3.45 0.34
outside-ksx-v3-1/scene.ksx 3.75 0.37
outside-ksx-v3-8/scene.ksx 3.75 0.37
outside-tiles-glb-1/tileset.json - -
outside-tiles-glb-8/tileset.json - -"

field() { # field NAME JSON: the first number after "NAME":
  printf '%s' "$2" | sed -n "s/.*\"$1\":\(-\{0,1\}[0-9.eE+-]*\).*/\1/p"
}

# Wall times depend on what else the machine runs: the load average is printed with the table, and
# cpu/s (every thread's CPU time during the drain) beside each time. Memory targets: at most 138 bytes
# kept per splat, and a peak RSS of at most 1.5 × the model's files plus 100 MB (files/MB: every file
# in the model's folder).
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %9s %8s %7s %11s %8s %10s %8s %7s %8s %s\n' model splats time/s cpu/s splats/s files/MB peakRSS/MB B/splat gui/ms speedup verdict
status=0
while read -r model reference target; do
  if ! out=$("$build/bin/radiance-probe" --drain --stats --json "$data/$model"); then
    printf '%-34s failed\n' "$model"
    status=1
    continue
  fi
  splats=$(field splats "$out")
  seconds=$(field seconds "$out")
  cpu=$(field cpuSeconds "$out")
  rate=$(field splatsPerSecond "$out")
  peak=$(field peakRssBytes "$out")
  perSplat=$(field residentBytesPerSplat "$out")
  gui=$(field longestGuiCallMs "$out")
  files=$(du -sb "$(dirname "$data/$model")" | cut -f1)
  [ "${model%.ply}" != "$model" ] && files=$(stat -c %s "$data/$model")
  awk -v m="$model" -v n="$splats" -v s="$seconds" -v c="$cpu" -v r="$rate" -v p="$peak" -v b="$perSplat" -v g="$gui" \
      -v ref="$reference" -v t="$target" -v f="$files" 'BEGIN {
    speedup = (ref == "-" || s <= 0) ? "-" : sprintf("%.1fx", ref / s)
    verdict = ""
    if (t != "-") verdict = verdict (s <= t ? "time ok" : sprintf("time %+.0f%% over %.2f s", (s / t - 1) * 100, t))
    verdict = verdict (verdict == "" ? "" : ", ") (b <= 138 ? "memory ok" : sprintf("memory %.0f > 138 B", b))
    limit = 1.5 * f + 100e6
    verdict = verdict ", " (p <= limit ? "peak ok" : sprintf("peak %.0f > %.0f MB", p / 1e6, limit / 1e6))
    verdict = verdict ", " (g <= 50 ? "gui ok" : sprintf("gui %.0f > 50 ms", g))
    printf "%-34s %9d %8.3f %7.2f %11.0f %8.0f %10.0f %8.1f %7.1f %8s %s\n", m, n, s, c, r, f / 1e6, p / 1e6, b, g, speedup, verdict
  }'
done <<MODELS
$models
MODELS

# The viewer itself on the PLY: its longest GUI-thread call of the load outside canvas frames, against
# 50 ms, with its longest event-loop stall and canvas frame (TARSILON_BENCH_NO_VIEWER=1 leaves it out).
road=$build/tests/RoadTests
if [ -x "$road" ] && [ -z "${TARSILON_BENCH_NO_VIEWER:-}" ]; then
  TARSILON_TEST_ROAD_MODEL=$(cd "$data" && pwd)/model.ply \
    "$(dirname "$0")/../../tests/support/run-on-display.sh" "$road" --gtest_filter='Road.AModelGivenByTheLoadBenchmarkOpens' |
    grep '^road:' || status=1
fi
exit $status
