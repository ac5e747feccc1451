# Shared by RegisterWin11ContextMenu.sh and UnregisterWin11ContextMenu.sh (sourced, after they set
# `tag`): the parameters ("InstallDir=<path>" and "LogPath=<file>", or the two positional in this order;
# values are used as paths only, never evaluated), the log, the failure exit, the install scope's data
# folder, the record of what registering created, and the cache refresh.
# No pathname expansion: words read from files stay words.
set -euf

InstallDir=
LogPath=
message=
refused=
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

# The install folder is one whose entries the desktop could not start: nothing is registered.
refuse() {
    message=$1
    refused=1
    exit 11
}

# Exit codes 0 and 10 pass, and 11 after refuse; anything else becomes 1. A failure's message goes to stderr
# and the log.
finish() {
    status=$?
    trap - EXIT
    [ -z "$temporary" ] || rm -f -- "$temporary"
    [ "$status" -ne 11 ] || [ -n "$refused" ] || status=1
    if [ "$status" -ne 0 ] && [ "$status" -ne 10 ]; then
        [ -n "$message" ] || message="$tag failed with status $status."
        printf '%s\n' "$message" >&2
        log "$message"
        [ "$status" -eq 11 ] || status=1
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
kio=$share/kio
servicemenus=$kio/servicemenus
entry=$applications/tarsilon-open.desktop

# What the first registration found missing in the scope ("desktop-cache", "mime-database", "kio",
# "servicemenus"), recorded in the entry's X-Tarsilon-Created key: unregistering removes these again once
# nothing else uses them. Space-separated; words outside that list are ignored.
recorded_creations() {
    [ -f "$entry" ] || return 0
    sed -n '/^X-Tarsilon-Created=/{s///;s/;/ /g;p;q;}' "$entry"
}

# True when the word $1 is in the list $2.
listed() {
    case " $2 " in
        *" $1 "*) return 0 ;;
    esac
    return 1
}

# Refreshes the scope's MIME database; 10 when it was not refreshed.
refresh_mime() {
    [ -d "$mime/packages" ] || return 0
    if command -v update-mime-database >/dev/null 2>&1 && update-mime-database "$mime" >/dev/null 2>&1; then
        log "MIME cache refreshed: $mime"
        return 0
    fi
    log "MIME cache not refreshed: $mime"
    return 10
}

# Refreshes the scope's desktop cache (mimeinfo.cache); 10 when it was not refreshed.
refresh_desktop() {
    [ -d "$applications" ] || return 0
    if command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$applications" >/dev/null 2>&1; then
        log "Desktop cache refreshed: $applications"
        return 0
    fi
    log "Desktop cache not refreshed: $applications"
    return 10
}
