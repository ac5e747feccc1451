#!/bin/sh
# Removes a temporary runner copy of the setup program after the runner process has ended, then this
# script itself. Parameters arrive as "Name=value" arguments and are only ever compared and used as
# paths, never evaluated:
#   RunnerDirectory  the runner copy, directly inside TempRoot, named Tarsilon*_(Uninstall|Maintenance)_<digits>
#   TempRoot         the temporary folder
#   OwnerProcessId   the runner process; it must run from RunnerDirectory
#   OwnerStartTicks  its start time (/proc/<pid>/stat field 22); another start time means it has ended
#   FailureMessage   shown with the details when the cleanup fails (and a display is there)
#   LogFile          the installer log that a failure is appended to (optional)
#   WaitSeconds      how long to wait for the owner (60)
#   DryRun           1: check and walk everything, delete nothing
# Symbolic links and mount points are never followed, entered or removed.
set -eu

RunnerDirectory=
TempRoot=
OwnerProcessId=
OwnerStartTicks=
FailureMessage=
LogFile=
WaitSeconds=60
DryRun=0
message=
runner=
temp=

fail() {
    message=$1
    exit 1
}

finish() {
    status=$?
    trap - EXIT
    if [ "$status" -eq 0 ]; then
        exit 0
    fi
    [ -n "$message" ] || message="Cleanup command failed with status $status."
    detail="$RunnerDirectory: $message"
    if ! selfError=$(remove_self 2>&1); then
        detail="$detail
$0: $selfError"
    fi
    printf '%s\n' "$detail" >&2
    if [ -n "$LogFile" ]; then
        printf '%s [RunnerCleanup] %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$detail" >>"$LogFile" 2>/dev/null || true
    fi
    if [ "$DryRun" != 1 ] && [ -n "$FailureMessage" ] && [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
        printf '%s\n\n%s\n' "$FailureMessage" "$detail" | xmessage -center -title Tarsilon -file - >/dev/null 2>&1 || true
    fi
    exit 1
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

for argument in "$@"; do
    case $argument in
        RunnerDirectory=*) RunnerDirectory=${argument#*=} ;;
        TempRoot=*) TempRoot=${argument#*=} ;;
        OwnerProcessId=*) OwnerProcessId=${argument#*=} ;;
        OwnerStartTicks=*) OwnerStartTicks=${argument#*=} ;;
        FailureMessage=*) FailureMessage=${argument#*=} ;;
        LogFile=*) LogFile=${argument#*=} ;;
        WaitSeconds=*) WaitSeconds=${argument#*=} ;;
        DryRun=*) DryRun=${argument#*=} ;;
        *) fail "Unknown cleanup parameter." ;;
    esac
done

strip_slashes() {
    value=$1
    while [ "${#value}" -gt 1 ] && [ "${value%/}" != "$value" ]; do
        value=${value%/}
    done
    printf '%s' "$value"
}

# A symbolic link anywhere from the path up to the root stops the cleanup.
link_guard() {
    p=$1
    while :; do
        if [ -L "$p" ]; then
            fail "Linked temporary path was preserved: $p"
        fi
        case $p in
            /|'') break ;;
        esac
        p=$(dirname -- "$p")
    done
}

device_of() {
    stat -c %d -- "$1"
}

remove_self() {
    [ "$DryRun" = 1 ] && return 0
    self=$0
    case $self in
        /*) ;;
        *) self=$(pwd)/$self ;;
    esac
    selfName=$(basename -- "$self")
    [ "$(dirname -- "$self")" = "$temp" ] || return 0
    case $selfName in
        Tarsilon-cleanup-*.sh) ;;
        *) return 0 ;;
    esac
    uuid=${selfName#Tarsilon-cleanup-}
    uuid=${uuid%.sh}
    case $uuid in
        ''|*[!0-9a-f-]*) return 0 ;;
    esac
    rm -f -- "$self"
}

temp=$(strip_slashes "$TempRoot")

# Boundary: an absolute runner directly in the temporary folder, named as a runner copy.
case $RunnerDirectory in
    /*) ;;
    *) fail "Invalid temporary runner cleanup boundary." ;;
esac
runner=$(strip_slashes "$RunnerDirectory")
name=$(basename -- "$runner")
boundary_ok=1
[ "$(dirname -- "$runner")" = "$temp" ] || boundary_ok=0
case $name in
    Tarsilon*) ;;
    *) boundary_ok=0 ;;
esac
case $name in
    *[!A-Za-z0-9_-]*) boundary_ok=0 ;;
esac
digits=${name##*_}
kind=${name%_*}
case $digits in
    ''|*[!0-9]*) boundary_ok=0 ;;
esac
case $kind in
    Tarsilon*_Uninstall|Tarsilon*_Maintenance) ;;
    *) boundary_ok=0 ;;
esac
[ "$boundary_ok" = 1 ] || fail "Invalid temporary runner cleanup boundary."
link_guard "$runner"
if [ -e "$runner" ] && [ "$(device_of "$runner")" != "$(device_of "$temp")" ]; then
    fail "Linked temporary path was preserved: $runner"
fi

# The owner: a running process must be the runner's own executable; wait for it to end.
case $OwnerProcessId in
    ''|*[!0-9]*|0) fail "Invalid runner process id." ;;
esac

owner_ticks() {
    # Start time and state of the process, or nothing when it is gone.
    stat=$(cat "/proc/$OwnerProcessId/stat" 2>/dev/null) || return 0
    rest=${stat##*) }
    # shellcheck disable=SC2086
    set -- $rest
    state=$1
    shift 19
    printf '%s %s' "$state" "$1"
}

owner_alive() {
    info=$(owner_ticks)
    [ -n "$info" ] || return 1
    state=${info% *}
    ticks=${info#* }
    [ "$state" != Z ] || return 1
    if [ -n "$OwnerStartTicks" ] && [ "$ticks" != "$OwnerStartTicks" ]; then
        return 1
    fi
    return 0
}

if owner_alive; then
    image=$(readlink "/proc/$OwnerProcessId/exe" 2>/dev/null) || image=
    # A process on its way out loses its executable link before it turns zombie, and on a loaded
    # machine that step takes a while: an unreadable link is read again for up to 5 s.
    link_tries=25
    while [ -z "$image" ] && [ "$link_tries" -gt 0 ] && owner_alive; do
        sleep 0.2
        link_tries=$((link_tries - 1))
        image=$(readlink "/proc/$OwnerProcessId/exe" 2>/dev/null) || image=
    done
    if [ -z "$image" ] || [ "$(dirname -- "$image")" != "$runner" ]; then
        # The process may have ended between the two reads.
        if owner_alive; then
            fail "The process does not own the temporary runner."
        fi
    fi
    if [ "$DryRun" != 1 ]; then
        case $WaitSeconds in
            ''|*[!0-9]*) WaitSeconds=60 ;;
        esac
        ticks_left=$((WaitSeconds * 5))
        while owner_alive; do
            if [ "$ticks_left" -le 0 ]; then
                fail "The temporary runner is still active."
            fi
            sleep 0.2
            ticks_left=$((ticks_left - 1))
        done
    fi
fi

runner_device=
if [ -e "$runner" ]; then
    runner_device=$(device_of "$runner")
fi

remove_entry() {
    attempt=1
    while :; do
        if [ "$DryRun" = 1 ]; then
            return 0
        fi
        if [ -d "$1" ]; then
            rmdir -- "$1" 2>/dev/null && return 0
        else
            rm -f -- "$1" 2>/dev/null && return 0
        fi
        if [ "$attempt" -ge 3 ]; then
            fail "Cannot remove $1"
        fi
        attempt=$((attempt + 1))
        sleep 0.2
    done
}

remove_tree() {
    local path child
    path=$1
    case $path in
        "$runner"|"$runner"/*) ;;
        *) fail "Temporary cleanup escaped its runner directory." ;;
    esac
    if [ -L "$path" ]; then
        fail "Linked temporary path was preserved: $path"
    fi
    [ -e "$path" ] || return 0
    if [ "$(device_of "$path")" != "$runner_device" ]; then
        fail "Linked temporary path was preserved: $path"
    fi
    if [ -d "$path" ]; then
        for child in "$path"/* "$path"/.[!.]* "$path"/..?*; do
            if [ -e "$child" ] || [ -L "$child" ]; then
                remove_tree "$child"
            fi
        done
    fi
    remove_entry "$path"
}

remove_tree "$runner"
remove_self
exit 0
