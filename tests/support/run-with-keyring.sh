#!/bin/sh
# Runs a test command under a D-Bus session bus of its own with a Secret Service (gnome-keyring) that
# is unlocked with a test password, so that credential tests neither touch nor depend on the user's
# keyring. The keyring's files go below a fresh HOME/XDG_DATA_HOME, removed afterwards unless
# TARSILON_KEEP_KEYRING_HOME is set; the command sees TARSILON_TEST_KEYRING_DIR (that folder) and
# TARSILON_TEST_KEYRING_PASSWORD. The command gets a temporary folder of its own as well
# (tests/support/private-tmpdir.sh).
# Usage: run-with-keyring.sh COMMAND [ARGS...]
set -eu
if [ "${TARSILON_IN_KEYRING_SESSION:-}" != "1" ]; then
  if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "run-with-keyring: dbus-run-session and gnome-keyring-daemon are required" >&2
    exit 1
  fi
  # A kept keyring home goes beside the run's temporary folder, which is removed at the end (under
  # scripts/test.sh beside the test script's own, which is removed too).
  keep_in=${TMPDIR:-/tmp}
  if [ -n "${TARSILON_SUITE_TMPDIR:-}" ] && [ "$keep_in" = "$TARSILON_SUITE_TMPDIR" ]; then
    keep_in=$(dirname -- "$TARSILON_SUITE_TMPDIR")
  fi
  . "$(dirname "$0")/private-tmpdir.sh"
  trap private_tmpdir_cleanup EXIT
  trap 'exit 143' TERM INT
  # The folders are set before the bus starts: a daemon the bus starts on demand gets the bus's
  # environment, and must find these folders (and the unlocked daemon's control socket), never the
  # user's own keyring.
  if [ -n "${TARSILON_KEEP_KEYRING_HOME:-}" ]; then
    TARSILON_KEYRING_ROOT=$(mktemp -d "$keep_in/tarsilon-keyring-XXXXXX")
  else
    TARSILON_KEYRING_ROOT=$(mktemp -d)
  fi
  export TARSILON_KEYRING_ROOT
  export HOME="$TARSILON_KEYRING_ROOT/home"
  export XDG_DATA_HOME="$TARSILON_KEYRING_ROOT/data"
  export XDG_CONFIG_HOME="$TARSILON_KEYRING_ROOT/config"
  export XDG_RUNTIME_DIR="$TARSILON_KEYRING_ROOT/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export TARSILON_IN_KEYRING_SESSION=1
  # Not exec: this shell outlives the session to remove the temporary folder.
  set +e
  dbus-run-session -- "$0" "$@"
  exit $?
fi

root="$TARSILON_KEYRING_ROOT"
cleanup() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null
  [ -z "${TARSILON_KEEP_KEYRING_HOME:-}" ] && rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
export TARSILON_TEST_KEYRING_DIR="$XDG_DATA_HOME/keyrings"
export TARSILON_TEST_KEYRING_PASSWORD="keyring-test-$$"
# A loaded machine's test daemon can take longer than the store's 3 s bound to answer.
export TARSILON_TEST_CREDENTIAL_TIMEOUT_MS="${TARSILON_TEST_CREDENTIAL_TIMEOUT_MS:-30000}"

# --unlock reads the password from stdin and creates the login collection, the default alias.
eval "$(printf '%s' "$TARSILON_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid="${GNOME_KEYRING_PID:-}"
# On a loaded machine the daemon may still be claiming its bus name and setting up the collection.
# Wait (at most 60 s) first until the name has an owner, asking the bus itself: a call to the name
# before that would make the bus start a second daemon, which would take the name with a locked
# keyring. Then wait until the default collection answers unlocked.
if command -v dbus-send >/dev/null 2>&1; then
  tries=0
  while [ $tries -lt 600 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    sleep 0.1
  done
  while [ $tries -lt 600 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'; do
    tries=$((tries + 1))
    sleep 0.1
  done
  [ $tries -lt 600 ] || echo "run-with-keyring: the test keyring did not answer unlocked within 60 s" >&2
fi
set +e
"$@"
rc=$?
exit $rc
