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
  # What a test's child running as another account (uid 65534, tests/support/OtherAccount.h) must reach
  # goes below a folder that account can reach: this one, unless a folder above it is closed to the
  # account, as a private TMPDIR (mode 0700, as libpam-tmpdir gives) is, and is not ours to open. Then,
  # as root, one of the run's own in the machine's temporary folder, under a name mktemp takes only when
  # it is free; sticky /tmp keeps the account from renaming it and 0711 from filling it. It goes with
  # this one.
  TARSILON_TEST_PASSABLE_DIR=$TARSILON_TEST_TMPDIR
  if [ -n "${TARSILON_SUITE_PASSABLE_DIR:-}" ] && passable=$(mktemp -d "$TARSILON_SUITE_PASSABLE_DIR/XXXXXX"); then
    # The test script's one for the whole run.
    chmod 0711 "$passable"
    TARSILON_TEST_PASSABLE_DIR=$passable
  elif [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1 \
    && ! setpriv --reuid=65534 --regid=65534 --clear-groups -- test -x "$TARSILON_TEST_TMPDIR" 2>/dev/null \
    && passable=$(mktemp -d "${TARSILON_TEST_FALLBACK_ROOT:-}/tmp/tarsilon-pass-XXXXXX"); then
    chmod 0711 "$passable"
    TARSILON_TEST_PASSABLE_DIR=$passable
  fi
  export TARSILON_TEST_TMPDIR TARSILON_TEST_PASSABLE_DIR
  export TMPDIR="$TARSILON_TEST_TMPDIR"
  export XDG_RUNTIME_DIR="$TARSILON_TEST_TMPDIR/runtime"
  private_tmpdir_made=1
  # ctest ends a test that runs over its time with SIGKILL to the whole process tree (a CI job's end
  # may kill the process group), which leaves no clean-up to this shell: a watcher in a session of
  # its own, outside that tree and group, removes the folders once the shell is gone, the test's last. It holds a
  # lock on the test's folder until then, taken here before it starts and never handed to the test command, so
  # that the test script waits for it instead of counting the folder as left.
  exec 9<"$TARSILON_TEST_TMPDIR"
  flock -n 9
  setsid -f sh -c 'pid=$1; shift; tail --pid="$pid" -f /dev/null 2>/dev/null
    for folder; do rm -rf "$folder" 2>/dev/null || { chmod -R u+rwX "$folder"; rm -rf "$folder"; }; done' \
    private-tmpdir-watch $$ "$TARSILON_TEST_PASSABLE_DIR" "$TARSILON_TEST_TMPDIR" </dev/null >/dev/null 2>&1
  exec 9<&-
fi

private_tmpdir_cleanup() {
  [ -n "$private_tmpdir_made" ] || return 0
  # A test may have left a folder without write access behind.
  for folder in "$TARSILON_TEST_TMPDIR" "$TARSILON_TEST_PASSABLE_DIR"; do
    rm -rf "$folder" 2>/dev/null || { chmod -R u+rwX "$folder" 2>/dev/null; rm -rf "$folder"; }
  done
}
