#!/bin/sh
# radiance-probe --stats on models whose documents take long walks: 300,000 files named "./xN.glb" in a
# 1,500-character folder, a 300,000-tile mesh tileset, five chained 60 MB documents and twenty nested
# 10 MB ones. Prints the wall time, the peak RSS, the longest GUI-thread call and the worker's time.
#   bench/radianceprobe/walks.sh [BUILD_DIR [PLUGIN]]
set -eu
build=${1:-build}
plugin=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench/RadianceProbeWalkModels" "$work"
deep=$(find "$work/deep" -name tileset.json)
for model in "$deep" "$work/mesh/tileset.json" "$work/chain/tileset.json" "$work/nested/tileset.json"; do
  name=${model#$work/}
  echo "== ${name%%/*}"
  start=$(date +%s.%N)
  if [ -n "$plugin" ]; then
    "$build/bin/radiance-probe" --plugin "$plugin" --stats "$model" > "$work/out" || true
  else
    "$build/bin/radiance-probe" --stats "$model" > "$work/out" || true
  fi
  end=$(date +%s.%N)
  grep -E '^(probe|stats)' "$work/out" | cut -c1-400
  echo "size paths $(grep -c '^size path' "$work/out" || true); wall $(echo "$end - $start" | bc) s"
done
