#!/bin/sh
# Runs a test executable on an X server of its own, so that its windows (full screen among them) and their
# keyboard activation neither disturb nor depend on the other test programs sharing the default display.
# Usage: own-display.sh SERVER_NUMBER EXECUTABLE [ARGS...]
set -eu
server=$1
shift
export QT_QPA_PLATFORM=xcb
export TARSILON_OWN_DISPLAY=1
exec xvfb-run -a -n "$server" -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
