# Sourced by the viewer scripts, after BUILD is set in `build`.
# probe_viewer_on_display SCRIPT CHECKOUT: runs SCRIPT with `build` again on an X server of its own
# (CHECKOUT/tests/support/run-on-display.sh), unless this is that run.
probe_viewer_on_display() {
  [ -n "${TARSILON_OWN_DISPLAY:-}" ] || exec "$2/tests/support/run-on-display.sh" "$1" "$build"
}

# probe_viewer_setup: a temporary folder `work` (removed at exit, with a still running `viewer` killed) and
# in it `app`, an application folder of the build's host, the splat plug-in and every module plus the road
# probe, with the shipped manifest and the probe added to it.
probe_viewer_setup() {
  work=$(mktemp -d)
  viewer=""
  trap '[ -n "$viewer" ] && kill -KILL "$viewer" 2>/dev/null; rm -rf "$work"' EXIT
  app=$work/app
  mkdir -p "$app/ZornaConfig" "$app/Modules/Core" "$app/Modules/Plugins"
  cp "$build/bin/Tarsilon" "$build/bin/libRadianceLoader.so" "$app/"
  cp "$build/bin/Modules/Core/"*.so "$app/Modules/Core/"
  cp "$build/bin/Modules/Plugins/"*.so "$build/tests/road-fixtures/libRoadProbe.so" "$app/Modules/Plugins/"
  awk '/<\/Modules>/ { print "  <module><moduleName>RoadProbe</moduleName><moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module>" }
       { print }' "$build/bin/ZornaConfig/Modules.xml" >"$app/ZornaConfig/Modules.xml"
}

# probe_viewer_home HOME: makes the per-user and machine folders of a fresh viewer below HOME.
probe_viewer_home() {
  mkdir -p "$1/home" "$1/machine" "$1/system"
  mkdir -m 0700 "$1/runtime"
}

# probe_viewer_env HOME COMMAND... &: runs COMMAND (with its own NAME=VALUE words first) with HOME and the
# XDG and machine folders below HOME. Only in the background: it replaces the shell that runs it, so that
# $! is the command's own process.
probe_viewer_env() {
  h=$1
  shift
  exec env HOME="$h/home" XDG_CONFIG_HOME="$h/home/.config" XDG_DATA_HOME="$h/home/.local/share" \
    XDG_CACHE_HOME="$h/home/.cache" XDG_RUNTIME_DIR="$h/runtime" TARSILON_MACHINE_ROOT="$h/machine" \
    TARSILON_SYSTEM_ROOT="$h/system" "$@"
}

# probe_viewer_wait REPORT SECONDS PATTERN: waits until a line of REPORT matches the extended regular
# expression PATTERN, the viewer (`viewer`) ended or about SECONDS passed; `seen` gets the first
# matching line (empty when none).
probe_viewer_wait() {
  seen=""
  waited=0
  while [ -z "$seen" ] && [ $waited -lt $(($2 * 5)) ] && kill -0 "$viewer" 2>/dev/null; do
    seen=$(grep -m1 -E "$3" "$1" 2>/dev/null || true)
    sleep 0.2
    waited=$((waited + 1))
  done
}

# probe_viewer_end: the notices shown for another two seconds, then the viewer (`viewer`) asked to end.
probe_viewer_end() {
  sleep 2
  kill -TERM "$viewer" 2>/dev/null || true
  wait "$viewer" 2>/dev/null || true
  viewer=""
}

# probe_viewer_tile BOX URI: a tileset tile over BOX (twelve numbers) with content URI, geometric error 0.
probe_viewer_tile() {
  printf '{"boundingVolume":{"box":[%s]},"geometricError":0,"content":{"uri":"%s"}}' "$1" "$2"
}
