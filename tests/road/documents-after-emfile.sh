#!/bin/sh
# The viewer as a user meets a passing open failure on a model's own document: a tileset whose
# tileset.json, a tileset whose nested sub/tileset.json, and a KSX container whose scene.ksx or
# catalog.json fails its first open in the process with "too many open files" (the preloaded
# tests/support/OpenFaults.cpp), each opened from the command line in a viewer of its own. Prints per
# document the failed opens, the viewer's notices and the outcome; exit 0 when every model loaded. With
# FAIL_TIMES=N the first N opens fail (past the retries: the notice names the document).
#   tests/road/documents-after-emfile.sh [BUILD_DIR]
# Needs the build's viewer, road probe and fault library (targets TarsilonViewer, RoadProbe and
# OpenFaults). Runs on an X server of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
. "$source_dir/bench/support/probe-viewer.sh"
probe_viewer_on_display "$here/documents-after-emfile.sh" "$source_dir"
probe_viewer_setup

fixtures=$source_dir/tests/fixtures/outside
box='0,0,0,2.69,0,0,0,2.70,0,0,0,0.70'
tile() { probe_viewer_tile "$box" "$1"; }
tileset() { printf '{"asset":{"version":"1.1"},"geometricError":2,"root":%s}\n' "$1"; }
node='"bounds":{"min":[-2.69,-2.7,-0.7],"max":[2.69,2.7,0.7]},"geometricError":1'

mkdir -p "$work/tileset" "$work/nested/sub" "$work/ksx"
cp "$fixtures/small-sh3.glb" "$work/tileset/model.glb"
tileset "$(tile model.glb)" >"$work/tileset/tileset.json"
cp "$fixtures/small-sh3.glb" "$work/nested/sub/model.glb"
tileset "$(tile model.glb)" >"$work/nested/sub/tileset.json"
tileset "{\"boundingVolume\":{\"box\":[$box]},\"geometricError\":2,\"children\":[$(tile sub/tileset.json)]}" \
  >"$work/nested/tileset.json"
cp "$fixtures/small-sh3.v4.spz" "$work/ksx/leaf0.spz"
printf '{"format":"KSX-CATALOG","root":{%s,"children":[{%s,"content":{"uri":"leaf0.spz"}}]}}\n' "$node" "$node" \
  >"$work/ksx/catalog.json"
printf '{"format":"KSX","formatVersion":"0.2","shDegree":3,"root":{%s,"content":{"uri":"catalog.json"}}}\n' "$node" \
  >"$work/ksx/scene.ksx"

all=0
n=0
for case in tileset/tileset.json:/tileset/tileset.json nested/tileset.json:/sub/tileset.json \
  ksx/scene.ksx:/scene.ksx ksx/scene.ksx:/catalog.json; do
  model=$work/${case%%:*}
  failing=${case#*:}
  n=$((n + 1))
  home=$work/home$n
  probe_viewer_home "$home"
  report=$home/report
  probe_viewer_env "$home" TARSILON_TEST_ROAD_REPORT="$report" \
    LD_PRELOAD="$build/tests/libOpenFaults.so" TARSILON_TEST_FAIL_OPENS="$failing:24:${FAIL_TIMES:-1}" \
    "$app/Tarsilon" "$model" >"$home/log" 2>&1 &
  viewer=$!
  probe_viewer_wait "$report" 120 '^(succeeded|failed|rejected)'
  outcome=${seen%%[[:space:]]*}
  probe_viewer_end
  echo "$failing: opens failed with EMFILE: $(grep -c '^open-faults: failed an open of' "$home/log" || true)"
  grep '^notification' "$report" | cut -f2- | sed 's/^/  notice: /' || true
  echo "  outcome: ${outcome:-none within 120 s}"
  [ "$outcome" = succeeded ] || all=1
done
exit $all
