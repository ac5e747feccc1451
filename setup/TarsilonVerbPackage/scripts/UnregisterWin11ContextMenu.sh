#!/bin/sh
# Removes what RegisterWin11ContextMenu.sh wrote in the install scope's data folder and refreshes the
# desktop and MIME caches; a cache or folder that the registration created goes again once nothing else
# is in it. Parameters as for the register script ("InstallDir=", "LogPath="; the install folder is only
# logged). Exit codes: 0 removed; 10 removed but a cache was not refreshed; 1 failure (stderr).
tag=ContextMenuUnregister
here=$(dirname -- "$0")
if [ ! -f "$here/ContextMenuScriptCommon.sh" ]; then
    printf '%s\n' "Missing $here/ContextMenuScriptCommon.sh" >&2
    exit 1
fi
. "$here/ContextMenuScriptCommon.sh"

created=$(recorded_creations)
for path in "$entry" "$servicemenus/tarsilon-open-file.desktop" "$servicemenus/tarsilon-open-folder.desktop" \
    "$mime/packages/tarsilon-mime.xml"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        rm -f -- "$path" || fail "Cannot remove $path"
        log "Removed $path (installation $InstallDir)"
    fi
done

status=0
refresh_mime || status=10
if [ "$status" = 0 ] && listed mime-database "$created" && rmdir -- "$mime/packages" 2>/dev/null; then
    for name in XMLnamespaces aliases generic-icons globs globs2 icons magic mime.cache subclasses treemagic types version; do
        rm -f -- "$mime/$name"
    done
    rmdir -- "$mime/application" 2>/dev/null || true
    rmdir -- "$mime" 2>/dev/null || true
    log "MIME database removed: $mime"
fi
if refresh_desktop; then
    cache=$applications/mimeinfo.cache
    if listed desktop-cache "$created" && [ -f "$cache" ] && [ -z "$(sed -n '/=/p' "$cache")" ]; then
        rm -f -- "$cache"
        log "Desktop cache removed: $cache"
    fi
else
    status=10
fi
! listed servicemenus "$created" || rmdir -- "$servicemenus" 2>/dev/null || true
! listed kio "$created" || rmdir -- "$kio" 2>/dev/null || true
exit "$status"
