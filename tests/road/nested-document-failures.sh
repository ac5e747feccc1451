#!/bin/sh
# The viewer as a user meets a child tileset that can never be used beside payloads that read: a tileset
# of two payloads and a child sub/tileset.json (with a payload of its own) that is readable by root only
# (the viewer run as uid 65534), fails every open with EACCES or EIO (the preloaded
# tests/support/OpenFaults.cpp), is cut off in the middle, or is a folder; each opened from the command
# line in a viewer of its own, the EIO case once more in Chinese. Prints per case the seconds from the
# viewer's start to the warning, the opens of sub/tileset.json, the render log's failed expansions and
# the notices; with SHOTS=FOLDER the notices as the screen showed them go there. Exit 0 when every case
# ended with "Model Loaded with Warnings" naming the document.
#   tests/road/nested-document-failures.sh [BUILD_DIR]
# Needs the build's viewer, road probe and fault library (targets TarsilonViewer, RoadProbe and
# OpenFaults), and root for the unreadable case. Runs on an X server of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
. "$source_dir/bench/support/probe-viewer.sh"
probe_viewer_on_display "$here/nested-document-failures.sh" "$source_dir"
probe_viewer_setup
# The unreadable case runs the viewer as another account: it reads the application and the models.
chmod 0755 "$work"
cp "$build/tests/libOpenFaults.so" "$app/"

fixtures=$source_dir/tests/fixtures/outside
box='0,0,0,2.69,0,0,0,2.70,0,0,0,0.70'
tile() { probe_viewer_tile "$box" "$1"; }
tileset() { printf '{"asset":{"version":"1.1"},"geometricError":2,"root":%s}\n' "$1"; }
shots=${SHOTS:-$work/shots}
mkdir -p "$shots"
chmod 0777 "$shots"

all=0
for case in unreadable eacces eio cut folder eio-zh; do
  model=$work/$case
  mkdir -p "$model/sub"
  cp "$fixtures/small-sh3.glb" "$model/a.glb"
  cp "$fixtures/small-sh3.glb" "$model/b.glb"
  cp "$fixtures/small-sh3.glb" "$model/sub/c.glb"
  tileset "$(tile c.glb)" >"$model/sub/tileset.json"
  children="$(tile a.glb),$(tile b.glb),$(tile sub/tileset.json)"
  tileset "{\"boundingVolume\":{\"box\":[$box]},\"geometricError\":2,\"children\":[$children]}" >"$model/tileset.json"
  faults=/sub/tileset.json:0:0
  account=""
  reason="cannot be read"
  case $case in
  unreadable)
    chmod 0600 "$model/sub/tileset.json"
    account="setpriv --reuid=65534 --regid=65534 --clear-groups"
    ;;
  eacces) faults=/sub/tileset.json:13:1000000000 ;;
  eio | eio-zh) faults=/sub/tileset.json:5:1000000000 ;;
  cut)
    printf '{"asset":{"version":"1.1"},"root":{' >"$model/sub/tileset.json"
    reason="does not parse"
    ;;
  folder)
    rm "$model/sub/tileset.json"
    mkdir "$model/sub/tileset.json"
    reason="is not a regular file"
    ;;
  esac
  home=$work/home-$case
  probe_viewer_home "$home"
  title="Model Loaded with Warnings"
  if [ "$case" = eio-zh ]; then
    mkdir -p "$home/home/.config/Tarsilon"
    printf '[Application]\nLanguage=zh_CN\n' >"$home/home/.config/Tarsilon/TarsilonSettings.ini"
    title="模型已加载（有警告）"
    reason="无法读取"
  fi
  [ -n "$account" ] && chown -R 65534:65534 "$home"
  report=$home/report
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  probe_viewer_env "$home" $account env TARSILON_TEST_ROAD_REPORT="$report" \
    TARSILON_TEST_ROAD_NOTICES="$shots/$case" LD_PRELOAD="$app/libOpenFaults.so" \
    TARSILON_TEST_FAIL_OPENS="$faults" "$app/Tarsilon" "$model/tileset.json" >"$home/log" 2>&1 &
  viewer=$!
  probe_viewer_wait "$report" 120 "^notification	$title"
  warned=$(printf '%s' "$seen" | cut -f2-)
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  probe_viewer_wait "$report" 10 '^notice-shot'
  probe_viewer_end
  opens=$(grep -c 'open of .*/sub/tileset.json$' "$home/log" || true)
  expansions=$(find "$home/home" -name 'scenebridge_*.log' -exec cat {} + 2>/dev/null |
    grep -c 'expand result failed' || true)
  echo "$case: warned after $(printf '%.1f' "$seconds") s; sub/tileset.json opened $opens times;" \
    "render log: $expansions failed expansions"
  grep '^notification' "$report" | cut -f2- | sed 's/^/  notice: /' || true
  grep '^notice-shot' "$report" | cut -f3 | sed 's/^/  shot: /' || true
  case $warned in
  *"sub/tileset.json $reason"*) ;;
  *)
    echo "  no warning naming sub/tileset.json within 120 s"
    all=1
    ;;
  esac
done
exit $all
