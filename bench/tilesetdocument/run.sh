#!/bin/sh
# radiance-probe --stats on one city-model tileset document (300,000 tiles by default, about 48 MB), under
# /usr/bin/time -v for the peak RSS; then documents of about 60 MB of empty objects and of short strings,
# which must be refused in seconds.
#   bench/tilesetdocument/run.sh [BUILD_DIR] [TILES]
set -eu
build=${1:-build}
tiles=${2:-300000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench/CityTilesetModel" "$work/city" "$tiles"
probe() {
  /usr/bin/time -v "$build/bin/radiance-probe" --stats "$1" >"$work/out" 2>"$work/time" || true
  grep -E '^(probe|reason|stats)' "$work/out"
  grep -E 'Elapsed \(wall clock\)|Maximum resident set size' "$work/time" | sed 's/^[[:space:]]*/  /'
}
echo "== city tileset, $tiles tiles"
probe "$work/city/tileset.json"
# 60 MB of hostile documents: an array of empty objects, and an object of short strings.
mkdir -p "$work/empty" "$work/strings"
{ printf '{"root":['; head -c 20000000 /dev/zero | tr '\0' 'x' | sed 's/x/{},/g'; printf '{}]}'; } >"$work/empty/tileset.json"
{ printf '{"root":{"a":['; head -c 12000000 /dev/zero | tr '\0' 'x' | sed 's/x/"ab",/g'; printf '"ab"]}}'; } >"$work/strings/tileset.json"
for doc in empty strings; do
  echo "== $doc: $(wc -c <"$work/$doc/tileset.json") bytes"
  probe "$work/$doc/tileset.json"
done
