#!/usr/bin/env bash
# Sets up what is missing, builds and starts the viewer (on the bundled sample model unless files are given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
BIN=${TARSILON_BUILD_DIR:-build}/bin/Tarsilon
if [ $# -eq 0 ]; then
  set -- samples/*.ply
  [ -e "$1" ] || set --
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN" "$@"
fi
exec "$BIN" "$@"
