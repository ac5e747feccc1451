#!/bin/sh
# The viewer on a slow, failing disk: a tileset whose root payload (base.glb) reads and whose 99 child
# payloads (c1-slow.glb … c99-slow.glb) fail every open with "out of memory" after a wait of DELAY_MS
# (default 1000; the preloaded tests/support/OpenFaults.cpp). Prints how long the open took until the
# viewer warned of the payloads it could not read, the failed opens in all and the most any one payload
# had, and the viewer's notices; exit 0 when the model loaded and the warning came.
#   tests/road/tileset-slow-failing-payloads.sh [BUILD_DIR]
# Needs the build's viewer, road probe and fault library (targets TarsilonViewer, RoadProbe and
# OpenFaults). Runs on an X server of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
. "$source_dir/bench/support/probe-viewer.sh"
probe_viewer_on_display "$here/tileset-slow-failing-payloads.sh" "$source_dir"
probe_viewer_setup
delay=${DELAY_MS:-1000}

model=$work/model
mkdir -p "$model"
cp "$source_dir/tests/fixtures/outside/small-sh3.glb" "$model/base.glb"
box='0,0,0,2.69,0,0,0,2.70,0,0,0,0.70'
tiles=""
i=1
while [ $i -lt 100 ]; do
  ln "$model/base.glb" "$model/c$i-slow.glb"
  tiles="$tiles${tiles:+,}$(probe_viewer_tile "$box" "c$i-slow.glb")"
  i=$((i + 1))
done
printf '{"asset":{"version":"1.1"},"geometricError":2,"root":{"boundingVolume":{"box":[%s]},"geometricError":2,"refine":"ADD","content":{"uri":"base.glb"},"children":[%s]}}\n' \
  "$box" "$tiles" >"$model/tileset.json"

home=$work/home
probe_viewer_home "$home"
report=$work/report
start=$(date +%s.%N)
probe_viewer_env "$home" TARSILON_TEST_ROAD_REPORT="$report" \
  LD_PRELOAD="$build/tests/libOpenFaults.so" TARSILON_TEST_FAIL_OPENS=-slow.glb:12:1000000 \
  TARSILON_TEST_FAIL_OPENS_DELAY_MS="$delay" "$app/Tarsilon" "$model/tileset.json" >"$work/log" 2>&1 &
viewer=$!

# Until the warning (or a failure) is shown, or about 600 s pass; opens still failing in the two
# seconds after (a late retry) are counted too.
probe_viewer_wait "$report" 600 '^(notification|failed|rejected)'
end=$(date +%s.%N)
probe_viewer_end
outcome=$(grep -m1 -oE '^(succeeded|failed|rejected)' "$report" 2>/dev/null || true)
warned=$(grep -m1 '^notification' "$report" 2>/dev/null || true)

echo "seconds until the warning: $(echo "$end - $start" | bc)"
echo "opens failed: $(grep -c '^open-faults: failed an open of' "$work/log" || true)"
echo "most failed opens of one payload: $(grep '^open-faults: failed an open of' "$work/log" | sort | uniq -c | sort -rn | awk 'NR == 1 { print $1 }')"
grep '^notification' "$report" | cut -f2- | sed 's/^/notice: /' || true
echo "outcome: ${outcome:-none within 600 s}"
[ "$outcome" = succeeded ] && [ -n "$warned" ]
