#!/bin/sh
# Removes what RegisterWin11ContextMenu.sh wrote in the install scope's data folder and refreshes the
# desktop and MIME caches. Parameters as for the register script ("InstallDir=", "LogPath="; the
# install folder is only logged). Exit codes: 0 removed; 10 removed but a cache was not refreshed;
# 1 failure (stderr).
tag=ContextMenuUnregister
here=$(dirname -- "$0")
if [ ! -f "$here/ContextMenuScriptCommon.sh" ]; then
    printf '%s\n' "Missing $here/ContextMenuScriptCommon.sh" >&2
    exit 1
fi
. "$here/ContextMenuScriptCommon.sh"

for entry in "$applications/tarsilon-open.desktop" "$mime/packages/tarsilon-mime.xml"; do
    if [ -e "$entry" ] || [ -L "$entry" ]; then
        rm -f -- "$entry" || fail "Cannot remove $entry"
        log "Removed $entry (installation $InstallDir)"
    fi
done

if refresh_caches; then
    exit 0
fi
exit 10
