#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test, then each fuzz target briefly; non-zero on
# any failure. Each test program
# runs on an X server of its own (tests/support/run-on-display.sh), with Mesa's software OpenGL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
BUILD_DIR=${TARSILON_BUILD_DIR:-build}
# A test program that fails is run once more, so a timing flake on a loaded machine shows in the log
# without failing the run; one that fails twice fails it.
(cd "$BUILD_DIR" && ctest --output-on-failure --no-tests=error --repeat until-pass:2 -j "$(nproc)" "$@")
# A short run of every fuzz target (its own tree; skipped with a line when clang is missing).
scripts/fuzz.sh "${TARSILON_FUZZ_SECONDS:-5}"
