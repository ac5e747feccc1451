# Shared by RegisterWin11ContextMenu.sh and UnregisterWin11ContextMenu.sh (sourced, after they set
# `tag`): the parameters ("InstallDir=<path>" and "LogPath=<file>", or the two positional in this order;
# values are used as paths only, never evaluated), the log, the failure exit, the install scope's data
# folder and the cache refresh.
set -eu

InstallDir=
LogPath=
message=
temporary=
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
    printf '%s [%s] %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$tag" "$1" >>"$LogPath" 2>/dev/null || true
}

fail() {
    message=$1
    exit 1
}

# Exit codes 0 and 10 pass; anything else becomes 1 with the message on stderr and in the log.
finish() {
    status=$?
    trap - EXIT
    [ -z "$temporary" ] || rm -f -- "$temporary"
    if [ "$status" -ne 0 ] && [ "$status" -ne 10 ]; then
        [ -n "$message" ] || message="$tag failed with status $status."
        printf '%s\n' "$message" >&2
        log "$message"
        exit 1
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

# The install scope: <TARSILON_SYSTEM_ROOT>/usr/local/share as root, else $XDG_DATA_HOME (absolute) or
# ~/.local/share.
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

# Refreshes the MIME and desktop caches of the scope's existing folders; 10 when one was not refreshed.
refresh_caches() {
    refreshed=0
    if [ -d "$mime/packages" ]; then
        if command -v update-mime-database >/dev/null 2>&1 && update-mime-database "$mime" >/dev/null 2>&1; then
            log "MIME cache refreshed: $mime"
        else
            log "MIME cache not refreshed: $mime"
            refreshed=10
        fi
    fi
    if [ -d "$applications" ]; then
        if command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$applications" >/dev/null 2>&1; then
            log "Desktop cache refreshed: $applications"
        else
            log "Desktop cache not refreshed: $applications"
            refreshed=10
        fi
    fi
    return "$refreshed"
}
