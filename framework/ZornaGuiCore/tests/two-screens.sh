#!/bin/sh
# Runs a test executable on its own X server with two screens: 1920x1080 at pixel ratio 1 and
# 1280x1024 at pixel ratio 1.5 (Xinerama heads; RANDR is off so that Qt lists the heads as screens).
# Usage: two-screens.sh SERVER_NUMBER EXECUTABLE [ARGS...]
set -eu
server=$1
shift
export QT_QPA_PLATFORM=xcb
export QT_SCREEN_SCALE_FACTORS="1;1.5"
exec xvfb-run -a -n "$server" \
  -s "+xinerama -extension RANDR -screen 0 1920x1080x24 -screen 1 1280x1024x24 -nolisten tcp" "$@"
