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
#   MadeRoot         the outermost fallback folder made for TempRoot (optional): TempRoot and its parents up
#                    to it are removed afterwards while empty
#   WaitSeconds      how long to wait for the owner (60)
#   DryRun           1: check and walk everything, delete nothing
# Symbolic links and mount points are never followed, entered or removed. The runner goes once no process
# holds it any more (the copy's backend holds it while it runs), however long that takes.
set -eu

RunnerDirectory=
TempRoot=
OwnerProcessId=
OwnerStartTicks=
FailureMessage=
LogFile=
MadeRoot=
WaitSeconds=60
DryRun=0
message=
# The program's failure message in English, for a window in a locale that is not installed.
english_failure_message='Temporary installer files could not be cleared. Close any programs using these files and remove the directory shown below.'
runner=
temp=
canonical_runner=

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
    if [ "$DryRun" != 1 ] && [ -n "$FailureMessage" ]; then
        show_window "$FailureMessage" "$detail"
    fi
    exit 1
}

. "$(dirname -- "$0")/Utf8Locale.sh"

# A window with the message $1 and the details $2 when a display is there: zenity or kdialog (wrapping of
# their own), else xmessage in a UTF-8 locale with word wrapping, with the English message where the caller's
# locale is not installed. Every one of them gets UTF-8.
show_window() {
    [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || return 0
    # The details name folders, whose names need not be UTF-8.
    details=$(utf8_text "$2")
    text="$(utf8_text "$1")

$details"
    if command -v zenity >/dev/null 2>&1; then
        zenity --error --title=Tarsilon --width=480 --no-markup --text="$text" >/dev/null 2>&1 && return 0
    fi
    if command -v kdialog >/dev/null 2>&1; then
        kdialog --title Tarsilon --error "$text" >/dev/null 2>&1 && return 0
    fi
    [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1 || return 0
    if caller_locale_missing; then
        text="$english_failure_message

$details"
    fi
    printf '%s\n' "$text" | LC_ALL=$(utf8_locale) xmessage -center -title Tarsilon -buttons OK:0 -default OK \
        -xrm '*international: true' -xrm '*message.wrap: word' -xrm '*message.width: 520' \
        -xrm '*message.height: 120' -xrm '*message.scrollVertical: whenNeeded' -file - >/dev/null 2>&1 || true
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
        MadeRoot=*) MadeRoot=${argument#*=} ;;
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
        # The "x" keeps a trailing newline of the parent's name: every byte of the path is checked.
        p=$(dirname -- "$p" && printf x)
        p=${p%?x}
    done
}

# The device of an entry, or nothing when the entry is no longer there; false when it is there but cannot
# be inspected, so that a failure is never taken for absence.
device_of() {
    if found=$(stat -c %d -- "$1" 2>/dev/null); then
        printf '%s' "$found"
    elif [ -e "$1" ] || [ -L "$1" ]; then
        return 1
    fi
}

. "$(dirname -- "$0")/MountTable.sh"

# A folder on another device than its parent, or the root of a mount, is a mount point: never entered and
# never removed. The mount table is searched for the canonical spelling of the path.
mount_guard() {
    if [ "$2" != "$3" ] || is_mount_root "$canonical_runner${1#"$runner"}"; then
        fail "Mount point was preserved: $1"
    fi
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
    rm -f -- "$self" "$remover"
}

temp=$(strip_slashes "$TempRoot")
# The tree remover the program wrote beside this script: "Tarsilon-cleanup-<uuid>-remover".
remover=${0%.sh}-remover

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
temp_device=$(device_of "$temp") || fail "Cannot inspect path: $temp"
[ -n "$temp_device" ] || fail "The temporary folder is missing: $temp"
runner_device=$(device_of "$runner") || fail "Cannot inspect path: $runner"
# No link lies on the way (link_guard), so only ".", ".." and doubled slashes can make the temporary folder's
# spelling differ from the mount table's; the "x" keeps a trailing newline of the name.
canonical_temp=$(cd -P -- "$temp" && pwd -P && printf x) || fail "Cannot inspect path: $temp"
canonical_temp=${canonical_temp%?x}
[ "$canonical_temp" != / ] || canonical_temp=
canonical_runner=$canonical_temp/$name
# The mount table is read before each check of the runner and again before the walk; one that cannot be
# read stops the cleanup rather than be taken for "no mounts".
read_mount_table || fail "Cannot read the mount table: /proc/self/mountinfo"
# A runner folder that is gone already has nothing left to remove.
[ -z "$runner_device" ] || mount_guard "$runner" "$runner_device" "$temp_device"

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

runner_device=$(device_of "$runner") || fail "Cannot inspect path: $runner"
read_mount_table || fail "Cannot read the mount table: /proc/self/mountinfo"
[ -z "$runner_device" ] || mount_guard "$runner" "$runner_device" "$temp_device"

# The runner goes in one call of the tree remover, which works by descriptors, never follows a link and
# never enters another mount: what it keeps is listed, one line each. It first waits for every process that
# holds the folder (a backend that still runs from the copy), then holds it itself until the walk is done.
remove_runner() {
    set -- --wait-until-unheld
    [ "$DryRun" != 1 ] || set -- --dry-run
    removerStatus=0
    output=$("$remover" "$@" "$runner") || removerStatus=$?
    [ -z "$output" ] || fail "$output"
    [ "$removerStatus" -eq 0 ] || fail "The tree remover could not be run: $remover"
}

# The fallback folders made for the temporary folder, each only when empty (rmdir takes no other).
remove_made_folders() {
    made=$(strip_slashes "$MadeRoot")
    folder=$temp
    while :; do
        case $folder in
            "$made" | "$made"/*) ;;
            *) return 0 ;;
        esac
        [ ! -L "$folder" ] && rmdir -- "$folder" 2>/dev/null || return 0
        [ "$folder" != "$made" ] || return 0
        folder=$(dirname -- "$folder" && printf x)
        folder=${folder%?x}
    done
}

[ -z "$runner_device" ] || remove_runner
remove_self
[ -z "$MadeRoot" ] || [ "$DryRun" = 1 ] || remove_made_folders
exit 0
