#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test; non-zero on any failure. Each test program
# runs on an X server of its own (tests/support/run-on-display.sh), with Mesa's software OpenGL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
BUILD_DIR=${TARSILON_BUILD_DIR:-build}
cd "$BUILD_DIR"
exec ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
