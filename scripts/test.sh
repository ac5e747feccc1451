#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test, then each fuzz target briefly; non-zero on
# any failure. Each test program
# runs on an X server of its own (tests/support/run-on-display.sh), with Mesa's software OpenGL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
BUILD_DIR=${TARSILON_BUILD_DIR:-build}
# A test program that fails is run once more, so a timing flake on a loaded machine does not fail the
# run; one that fails twice fails it. The run ends with the programs that needed the second go
# ("passed on retry:", empty when none), so a flake is seen every time.
# A test that skips passes as far as ctest can tell: the JUnit report keeps every program's output
# (that of its last attempt), and the run ends with the skipped cases and their reasons ("skipped:",
# empty when none).
log=$(mktemp)
junit=$(mktemp)
trap 'rm -f "$log" "$junit"' EXIT
# Every test command and fuzz run keeps its temporary files in a folder of its own
# (tests/support/private-tmpdir.sh). What the run adds to the machine's temporary folder, or a Qt
# "runtime-<user>" at the root, is listed at the end and fails a strict run.
tmp_root=${TMPDIR:-/tmp}
left_outside() {
  { find "$tmp_root" -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%p\n'
    find / -mindepth 1 -maxdepth 1 -name 'runtime-*' -printf '%p\n'; } 2>/dev/null | sort
}
outside_before=$(left_outside)
set +e
(cd "$BUILD_DIR" && ctest --output-on-failure --no-tests=error --repeat until-pass:2 -j "$(nproc)" \
  --output-junit "$junit" --test-output-size-passed 268435456 "$@") | tee "$log"
status=${PIPESTATUS[0]}
set -e
# ctest prints a line "[i/n ]Test #k: Name .....   Passed" or "...***Failed" (Timeout, Exception, ...)
# for every attempt: the retried ones have a failed attempt and a passed one.
retried=$(awk '
  /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
    rest = $0
    sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", rest)
    split(rest, words, " ")
    if (rest ~ /\*\*\*/) failed[words[1]] = 1
    else if (rest ~ / Passed /) passed[words[1]] = 1
  }
  END { for (name in failed) if (name in passed) print name }' "$log" | sort | paste -sd " " -)
skipped=""
if [ -s "$junit" ]; then
  skipped=$(scripts/skipped-tests.py "$junit" | paste -sd " " -) || echo "test.sh: the skipped tests could not be listed" >&2
fi
# A short run of every fuzz target (its own tree; skipped with a line when clang is missing).
if [ "$status" -eq 0 ]; then
  scripts/fuzz.sh "${TARSILON_FUZZ_SECONDS:-5}" || status=$?
fi
# A helper of a test killed at its timeout is removed by its wrapper's watcher, which may still be at work.
left=""
for _ in $(seq 300); do
  left=$(comm -13 <(echo "$outside_before") <(left_outside) | { grep -vxF -e "$log" -e "$junit" || true; } | paste -sd " " -)
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "test.sh: the run left outside its temporary folders: $left" >&2
  if [ "${CI:-}" = "true" ]; then status=1; fi
fi
echo "passed on retry: $retried"
echo "skipped: $skipped"
exit "$status"
