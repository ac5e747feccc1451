# Sourced by the test wrappers (run-on-display.sh, run-with-keyring.sh). The outermost one gives the
# test command a temporary folder of its own, TMPDIR, with a private XDG_RUNTIME_DIR (0700) inside:
# two suites on one machine then share nothing below the temporary folder, and whatever a test or
# a killed helper leaves there goes with it. Wrappers inside it keep the folder they were given.
# private_tmpdir_cleanup removes the folder when this process made it.
private_tmpdir_made=""
if [ -z "${TARSILON_TEST_TMPDIR:-}" ]; then
  # In the test script's own folder (scripts/test.sh, TARSILON_SUITE_TMPDIR) a short name: the two names
  # together are as long as this one alone, so no socket path a test makes below gets longer.
  private_tmpdir_name=tarsilon-run-XXXXXX
  if [ -n "${TARSILON_SUITE_TMPDIR:-}" ] && [ "${TMPDIR:-}" = "$TARSILON_SUITE_TMPDIR" ]; then
    private_tmpdir_name=XXX
  fi
  TARSILON_TEST_TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/$private_tmpdir_name")
  # Passable but not listable: a test's child that runs as another account reaches the folders it
  # is handed below (each made private by the test itself).
  chmod 0711 "$TARSILON_TEST_TMPDIR"
  mkdir -m 0700 "$TARSILON_TEST_TMPDIR/runtime"
  export TARSILON_TEST_TMPDIR
  export TMPDIR="$TARSILON_TEST_TMPDIR"
  export XDG_RUNTIME_DIR="$TARSILON_TEST_TMPDIR/runtime"
  private_tmpdir_made=1
  # ctest ends a test that runs over its time with SIGKILL to the whole process tree (a CI job's end
  # may kill the process group), which leaves no clean-up to this shell: a watcher in a session of
  # its own, outside that tree and group, removes the folder once the shell is gone. It holds a lock on
  # the folder until then, taken here before it starts and never handed to the test command, so that the
  # test script waits for it instead of counting the folder as left.
  exec 9<"$TARSILON_TEST_TMPDIR"
  flock -n 9
  setsid -f sh -c 'tail --pid="$1" -f /dev/null 2>/dev/null
    rm -rf "$2" 2>/dev/null || { chmod -R u+rwX "$2"; rm -rf "$2"; }' private-tmpdir-watch $$ "$TARSILON_TEST_TMPDIR" \
    </dev/null >/dev/null 2>&1
  exec 9<&-
fi

private_tmpdir_cleanup() {
  [ -n "$private_tmpdir_made" ] || return 0
  # A test may have left a folder without write access behind.
  rm -rf "$TARSILON_TEST_TMPDIR" 2>/dev/null || { chmod -R u+rwX "$TARSILON_TEST_TMPDIR" 2>/dev/null; rm -rf "$TARSILON_TEST_TMPDIR"; }
}
