#!/bin/sh
# Registers the file-manager command of an installation: the desktop entry "tarsilon-open.desktop"
# (Exec: the installation's TarsilonExplorerVerb) and the MIME types of ".ply" and ".ksx" in the
# install scope's data folder (root: <TARSILON_SYSTEM_ROOT>/usr/local/share, else $XDG_DATA_HOME),
# then refreshes the desktop and MIME caches.
# Parameters: "InstallDir=<path>" and "LogPath=<file>", or the two as positional arguments in this
# order. Values are used as paths only, never evaluated.
# Exit codes: 0 registered; 10 entries written but a cache was not refreshed; 1 failure (stderr).
tag=ContextMenuRegister
here=$(dirname -- "$0")
if [ ! -f "$here/ContextMenuScriptCommon.sh" ]; then
    printf '%s\n' "Missing $here/ContextMenuScriptCommon.sh" >&2
    exit 1
fi
. "$here/ContextMenuScriptCommon.sh"

newline='
'
tab=$(printf '\t')
carriage=$(printf '\r')
case $InstallDir in
    /*) ;;
    *) fail "InstallDir must be an absolute path: '$InstallDir'" ;;
esac
case $InstallDir in
    *"$newline"* | *"$tab"* | *"$carriage"*) fail "InstallDir contains a control character." ;;
esac
InstallDir=${InstallDir%/}
source=$InstallDir/SystemIntegration
[ -f "$source/tarsilon-open.desktop" ] || fail "Missing $source/tarsilon-open.desktop"
[ -f "$source/tarsilon-mime.xml" ] || fail "Missing $source/tarsilon-mime.xml"
[ -x "$InstallDir/TarsilonExplorerVerb" ] || fail "Missing $InstallDir/TarsilonExplorerVerb"

mkdir -p -- "$applications" "$mime/packages" || fail "Cannot create $applications or $mime/packages"

# The install folder as a desktop-entry string value, and as a double-quoted Exec word: first the Exec
# escapes (\ " ` $ behind a backslash, % doubled), then the string escapes (\ doubled).
valueDir=$(printf '%s' "$InstallDir" | sed 's/\\/\\\\/g')
execDir=$(printf '%s' "$InstallDir" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
token=@TARSILON_INSTALL_DIR@

temporary=$(mktemp "$applications/.tarsilon-open-XXXXXX") || fail "Cannot create a file in $applications"
while IFS= read -r line || [ -n "$line" ]; do
    case $line in
        "Exec=$token"*)
            rest=${line#"Exec=$token"}
            program=${rest%% *}
            arguments=${rest#"$program"}
            printf 'Exec="%s%s"%s\n' "$execDir" "$program" "$arguments"
            ;;
        "Icon=$token"*) printf 'Icon=%s%s\n' "$valueDir" "${line#"Icon=$token"}" ;;
        *) printf '%s\n' "$line" ;;
    esac
done <"$source/tarsilon-open.desktop" >"$temporary" || fail "Cannot write $temporary"
chmod 0644 "$temporary"
mv -f -- "$temporary" "$applications/tarsilon-open.desktop" || fail "Cannot write $applications/tarsilon-open.desktop"

temporary=$(mktemp "$mime/packages/.tarsilon-mime-XXXXXX") || fail "Cannot create a file in $mime/packages"
cat -- "$source/tarsilon-mime.xml" >"$temporary" || fail "Cannot write $temporary"
chmod 0644 "$temporary"
mv -f -- "$temporary" "$mime/packages/tarsilon-mime.xml" || fail "Cannot write $mime/packages/tarsilon-mime.xml"
temporary=
log "Entries written: $applications/tarsilon-open.desktop, $mime/packages/tarsilon-mime.xml"

if refresh_caches; then
    exit 0
fi
exit 10
