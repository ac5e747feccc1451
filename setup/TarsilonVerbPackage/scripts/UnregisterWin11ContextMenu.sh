#!/bin/sh
# Removes what RegisterWin11ContextMenu.sh wrote in the install scope's data folder and refreshes the
# desktop and MIME caches. Parameters as for the register script ("InstallDir=", "LogPath="; the
# install folder is only logged). Exit codes: 0 removed; 10 removed but a cache was not refreshed;
# 1 failure (stderr).
set -eu

InstallDir=
LogPath=
message=
position=0
for argument in "$@"; do
    case $argument in
        InstallDir=*) InstallDir=${argument#*=} ;;
        LogPath=*) LogPath=${argument#*=} ;;
        *)
            position=$((position + 1))
            case $position in
                1) InstallDir=$argument ;;
                2) LogPath=$argument ;;
            esac
            ;;
    esac
done

log() {
    [ -n "$LogPath" ] || return 0
    printf '%s [ContextMenuUnregister] %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$1" >>"$LogPath" 2>/dev/null || true
}

fail() {
    message=$1
    exit 1
}

finish() {
    status=$?
    trap - EXIT
    if [ "$status" -ne 0 ] && [ "$status" -ne 10 ]; then
        [ -n "$message" ] || message="Unregistration failed with status $status."
        printf '%s\n' "$message" >&2
        log "$message"
        exit 1
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

if [ "$(id -u)" = 0 ]; then
    share=${TARSILON_SYSTEM_ROOT:-}/usr/local/share
else
    share=${XDG_DATA_HOME:-}
    case $share in
        /*) ;;
        *) share=$HOME/.local/share ;;
    esac
fi
applications=$share/applications
mime=$share/mime

for entry in "$applications/tarsilon-open.desktop" "$mime/packages/tarsilon-mime.xml"; do
    if [ -e "$entry" ] || [ -L "$entry" ]; then
        rm -f -- "$entry" || fail "Cannot remove $entry"
        log "Removed $entry (installation $InstallDir)"
    fi
done

status=0
if [ -d "$mime/packages" ]; then
    if command -v update-mime-database >/dev/null 2>&1 && update-mime-database "$mime" >/dev/null 2>&1; then
        log "MIME cache refreshed: $mime"
    else
        log "MIME cache not refreshed: $mime"
        status=10
    fi
fi
if [ -d "$applications" ]; then
    if command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$applications" >/dev/null 2>&1; then
        log "Desktop cache refreshed: $applications"
    else
        log "Desktop cache not refreshed: $applications"
        status=10
    fi
fi
exit "$status"
