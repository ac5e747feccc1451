#!/bin/sh
# Runs a test command under a D-Bus session bus of its own with a Secret Service (gnome-keyring) that
# is unlocked with a test password, so that credential tests neither touch nor depend on the user's
# keyring. The keyring's files go below a fresh HOME/XDG_DATA_HOME, removed afterwards unless
# TARSILON_KEEP_KEYRING_HOME is set; the command sees TARSILON_TEST_KEYRING_DIR (that folder) and
# TARSILON_TEST_KEYRING_PASSWORD.
# Usage: run-with-keyring.sh COMMAND [ARGS...]
set -eu
if [ "${TARSILON_IN_KEYRING_SESSION:-}" != "1" ]; then
  if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "run-with-keyring: dbus-run-session and gnome-keyring-daemon are required" >&2
    exit 1
  fi
  export TARSILON_IN_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

root=$(mktemp -d)
cleanup() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null
  [ -z "${TARSILON_KEEP_KEYRING_HOME:-}" ] && rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export TARSILON_TEST_KEYRING_DIR="$XDG_DATA_HOME/keyrings"
export TARSILON_TEST_KEYRING_PASSWORD="keyring-test-$$"
# A loaded machine's test daemon can take longer than the store's 3 s bound to answer.
export TARSILON_TEST_CREDENTIAL_TIMEOUT_MS="${TARSILON_TEST_CREDENTIAL_TIMEOUT_MS:-30000}"

# --unlock reads the password from stdin and creates the login collection, the default alias.
eval "$(printf '%s' "$TARSILON_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid="${GNOME_KEYRING_PID:-}"
# On a loaded machine the daemon may still be setting up the collection: wait (at most 30 s) until the
# default collection answers unlocked, so the tests' bounded calls meet a ready service.
if command -v dbus-send >/dev/null 2>&1; then
  tries=0
  while [ $tries -lt 300 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'; do
    tries=$((tries + 1))
    sleep 0.1
  done
fi
set +e
"$@"
rc=$?
exit $rc
