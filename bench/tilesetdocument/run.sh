#!/bin/sh
# radiance-probe --stats on one city-model tileset document (300,000 tiles by default, about 48 MB), under
# /usr/bin/time -v for the peak RSS; then a 64 MiB document of minimal tiles all naming one payload, in a
# folder whose path has 1,500 characters (a tile's memory must not grow with its folder's path); then
# documents of about 60 MB of empty objects and of short strings, which must be refused in seconds.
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

# Six nested folders whose names fill the path to 1,500 characters; the minimal tiles fill 64 MiB and
# all name the city's root payload, copied as "x".
name() { head -c "$1" /dev/zero | tr '\0' 'd'; }
each=$(( (1500 - ${#work}) / 6 - 1 ))
deep=$work
for level in 1 2 3 4 5; do
  deep=$deep/$(name "$each")
done
deep=$deep/$(name $((1500 - ${#deep} - 1)))
mkdir -p "$deep"
cp "$work/city/root.glb" "$deep/x"
tile='{"boundingVolume":{"box":[0,0,0,1,0,0,0,1,0,0,0,1]},"content":{"uri":"x"}}'
head='{"asset":{"version":"1.0"},"root":{"boundingVolume":{"box":[0,0,0,1,0,0,0,1,0,0,0,1]},"children":['
count=$(( (67108864 - ${#head} - 3) / (${#tile} + 1) ))
{ printf '%s' "$head"; yes "$tile" | head -n "$count" | paste -sd, - | tr -d '\n'; printf ']}}'; } >"$deep/tileset.json"
echo "== minimal tiles: $((count + 1)) tiles, $(wc -c <"$deep/tileset.json") bytes, folder path of ${#deep} characters"
probe "$deep/tileset.json"
rm -rf "$work/d"*

# 60 MB of hostile documents: an array of empty objects, and an object of short strings.
mkdir -p "$work/empty" "$work/strings"
{ printf '{"root":['; head -c 20000000 /dev/zero | tr '\0' 'x' | sed 's/x/{},/g'; printf '{}]}'; } >"$work/empty/tileset.json"
{ printf '{"root":{"a":['; head -c 12000000 /dev/zero | tr '\0' 'x' | sed 's/x/"ab",/g'; printf '"ab"]}}'; } >"$work/strings/tileset.json"
for doc in empty strings; do
  echo "== $doc: $(wc -c <"$work/$doc/tileset.json") bytes"
  probe "$work/$doc/tileset.json"
done
