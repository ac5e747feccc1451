#!/bin/sh
# The viewer as a user meets a passing open failure: a tileset of 100 tiles (c0.glb … c99.glb, links to
# one small payload) is opened from the command line while the first open of c0.glb in the process fails
# with "too many open files" (the preloaded tests/support/OpenFaults.cpp). Prints the failed opens, the
# viewer's notices and whether the model loaded; exit 0 when it loaded.
#   tests/road/tileset-after-emfile.sh [BUILD_DIR]
# Needs the build's viewer, road probe and fault library (targets TarsilonViewer, RoadProbe and
# OpenFaults). Runs on an X server of its own. (strace's injection, -e inject=openat:error=EMFILE:when=1,
# counts per thread: every thread's first open fails, the load's retries on other workers included.)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
. "$source_dir/bench/support/probe-viewer.sh"
probe_viewer_on_display "$here/tileset-after-emfile.sh" "$source_dir"
probe_viewer_setup

# The tileset: 100 child tiles over the payload's box, each naming its own file.
model=$work/model
mkdir -p "$model"
cp "$source_dir/tests/fixtures/outside/small-sh3.glb" "$model/c0.glb"
box='0,0,0,2.69,0,0,0,2.70,0,0,0,0.70'
tiles=""
i=0
while [ $i -lt 100 ]; do
  [ $i -gt 0 ] && ln "$model/c0.glb" "$model/c$i.glb"
  tiles="$tiles${tiles:+,}$(probe_viewer_tile "$box" "c$i.glb")"
  i=$((i + 1))
done
printf '{"asset":{"version":"1.1"},"geometricError":2,"root":{"boundingVolume":{"box":[%s]},"geometricError":2,"refine":"ADD","children":[%s]}}\n' \
  "$box" "$tiles" >"$model/tileset.json"

home=$work/home
probe_viewer_home "$home"
report=$work/report
probe_viewer_env "$home" TARSILON_TEST_ROAD_REPORT="$report" \
  LD_PRELOAD="$build/tests/libOpenFaults.so" TARSILON_TEST_FAIL_OPENS=/c0.glb:24:1 \
  "$app/Tarsilon" "$model/tileset.json" >"$work/log" 2>&1 &
viewer=$!

# Until the open ends (or about 300 s pass).
probe_viewer_wait "$report" 300 '^(succeeded|failed|rejected)'
outcome=${seen%%[[:space:]]*}
probe_viewer_end

grep "open-faults" "$work/log" | head -5
echo "opens failed with EMFILE: $(grep -c '^open-faults: failed an open of' "$work/log" || true)"
grep '^notification' "$report" | cut -f2- | sed 's/^/notice: /' || true
echo "outcome: ${outcome:-none within 300 s}"
[ "$outcome" = succeeded ]
