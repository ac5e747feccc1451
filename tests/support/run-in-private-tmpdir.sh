#!/bin/sh
# Runs a test command that needs no X server (a fixture, a script's test) in a temporary folder of its own
# (tests/support/private-tmpdir.sh), removed afterwards, as the other wrappers do for the test programs.
# Usage: run-in-private-tmpdir.sh COMMAND [ARGS...]
set -eu
. "$(dirname "$0")/private-tmpdir.sh"
trap private_tmpdir_cleanup EXIT
trap 'exit 143' TERM INT
set +e
"$@"
exit $?
