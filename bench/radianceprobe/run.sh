#!/bin/sh
# radiance-probe --drain --stats on the tree benchmark's KSX and tileset models and a million-splat PLY.
#   bench/radianceprobe/run.sh [BUILD_DIR]
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench/RadianceProbeModels" "$work"
"$build/tools/MakeSampleSplats" "$work/knot.ply" 1000000
for model in "$work/ksx/scene.ksx" "$work/tiles/tileset.json" "$work/knot.ply"; do
  echo "== ${model#$work/}"
  "$build/bin/radiance-probe" --drain --stats "$model" | grep -E '^(drained|drain|stats)'
done
