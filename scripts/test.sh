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
# The whole run keeps its temporary files in a folder of its own: every test command and fuzz run makes
# its own below it (tests/support/private-tmpdir.sh), so what is left there, hidden entries too, is the run's,
# and nothing another program puts in the machine's temporary folder is. Private (0700), as libpam-tmpdir
# makes every account's TMPDIR. Its name and a test command's below it are together as long as the one
# folder a test command makes without it, so no socket path below grows (at most 107 bytes).
base=$(realpath -e -- "${TMPDIR:-/tmp}")
run_tmp=$(mktemp -d "$base/tarsilon.XXXXXX")
# Removed at the end through the platform's tree remover when the build has it, by descriptors and never
# through a link; it names each entry it could not remove.
remover=$(sed -n 's/^TARSILON_SETUP_SCRIPT_DIR:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
remover=${remover:+$remover/TarsilonTreeRemover}
remove_tree() {
  if [ -n "$remover" ] && [ -x "$remover" ]; then
    "$remover" "$1"
  else
    rm -rf "$1" 2>/dev/null || { chmod -R u+rwX "$1" && rm -rf "$1"; }
  fi
}
trap '[ -z "$run_tmp" ] || remove_tree "$run_tmp" >&2' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# What a test's child running as another account must reach cannot lie in the private folder: as root, the
# run keeps such things in one folder of its own in the machine's /tmp, under a name mktemp takes only when
# it is free (sticky /tmp keeps the account from renaming it, 0711 from filling it); every test command makes
# its own below it.
fallback_root=${TARSILON_TEST_FALLBACK_ROOT:-}
run_pass=""
if [ "$(id -u)" -eq 0 ]; then
  run_pass=$(mktemp -d "$fallback_root/tmp/tarsilon-pass.XXXXXX")
  chmod 0711 "$run_pass"
  export TARSILON_SUITE_PASSABLE_DIR=$run_pass
fi
trap '[ -z "$run_tmp" ] || remove_tree "$run_tmp" >&2; [ -z "$run_pass" ] || remove_tree "$run_pass" >&2' EXIT
log=$run_tmp/ctest.log
junit=$run_tmp/junit.xml
export TMPDIR=$run_tmp TARSILON_SUITE_TMPDIR=$run_tmp
# Qt's own runtime folder, "runtime-<user>", which it makes in its temporary folder where XDG_RUNTIME_DIR is
# unset (at the root where it cannot resolve TMPDIR) and leaves for good. Every test command starts with
# TMPDIR and XDG_RUNTIME_DIR in the run's folder, where such a folder counts as any entry; a program of the run
# makes one in the machine's /tmp or at the root only where a test emptied its TMPDIR. There only the names
# the run's programs give it are looked for, new since the run began: this account's and, as root, that of
# the account tests drop to (tests/support/OtherAccount.h). Another program of one of these accounts that
# makes its first such folder meanwhile cannot be told apart. (A test of this script gives another root.)
runtime_names=("$(id -un 2>/dev/null || true)")
if [ "$(id -u)" -eq 0 ]; then
  runtime_names+=("$( (getent passwd 65534 || true) | cut -d: -f1)")
fi
qt_runtime_folders() {
  local place name
  for place in "$fallback_root/tmp" "${fallback_root:-/}"; do
    for name in "${runtime_names[@]}"; do
      if [ -e "${place%/}/runtime-$name" ] || [ -L "${place%/}/runtime-$name" ]; then
        printf '%s\n' "${place%/}/runtime-$name"
      fi
    done
  done | sort -u
}
qt_runtime_before=$(qt_runtime_folders)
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
# A test killed at its timeout leaves its folders to its wrapper's watcher, which holds a lock on the one in
# the run's folder until it has removed both (tests/support/private-tmpdir.sh): each entry is waited for, 30 s
# at most, before it counts, and the passable folder is looked at once they have been.
left_in() {
  local entry
  while IFS= read -r -d '' entry; do
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then
      (exec 8<"$entry" && flock -s -w 30 8) 2>/dev/null || true
    fi
    if [ -e "$entry" ] || [ -L "$entry" ]; then
      printf '%s\n' "$2${entry##*/}"
    fi
  done < <(find "$1" -mindepth 1 -maxdepth 1 ! -path "$run_tmp/ctest.log" ! -path "$run_tmp/junit.xml" -print0) | sort
}
left_in_run() {
  left_in "$run_tmp" ""
  [ -z "$run_pass" ] || left_in "$run_pass" "$run_pass/"
}
left=$(left_in_run | paste -sd " " -)
qt_runtime_made=$(comm -13 <(echo "$qt_runtime_before") <(qt_runtime_folders) | paste -sd " " -)
folder=$run_tmp
run_tmp=""
not_removed=$(remove_tree "$folder" 2>&1 | paste -sd " " -) || not_removed=${not_removed:-"$folder"}
if [ -n "$run_pass" ]; then
  folder=$run_pass
  run_pass=""
  more=$(remove_tree "$folder" 2>&1 | paste -sd " " -) || more=${more:-"$folder"}
  not_removed=$(printf '%s %s' "$not_removed" "$more" | xargs)
fi
failed=""
if [ -n "$left" ]; then
  echo "test.sh: the run left in its temporary folder: $left" >&2
  failed=1
fi
if [ -n "$qt_runtime_made" ]; then
  echo "test.sh: Qt's own runtime folder was made during the run: $qt_runtime_made" >&2
  failed=1
fi
if [ -n "$not_removed" ]; then
  echo "test.sh: the run's temporary folder could not be removed: $not_removed" >&2
  failed=1
fi
if [ -n "$failed" ] && [ "${CI:-}" = "true" ]; then status=1; fi
echo "passed on retry: $retried"
echo "skipped: $skipped"
exit "$status"
