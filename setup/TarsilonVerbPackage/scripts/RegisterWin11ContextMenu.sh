#!/bin/sh
# Registers the file-manager command of an installation in the install scope's data folder (root:
# <TARSILON_SYSTEM_ROOT>/usr/local/share, else $XDG_DATA_HOME): the desktop entry
# "applications/tarsilon-open.desktop" (Exec: the installation's TarsilonExplorerVerb; the default opener
# of our own types only), the MIME types of ".ply" and ".ksx" ("mime/packages/tarsilon-mime.xml") and the
# service menus for files and folders ("kio/servicemenus/tarsilon-open-file.desktop" and
# "tarsilon-open-folder.desktop", which register no default), then refreshes the desktop and MIME caches.
# Parameters: "InstallDir=<path>" and "LogPath=<file>", or the two as positional arguments in this
# order. Values are used as paths only, never evaluated.
# Exit codes: 0 registered; 10 entries written but a cache was not refreshed; 11 refused: the install folder's
# path holds a "%", and GIO looks for an Exec program before it undoes the "%%" of a "%", so no entry could
# start the helper (stderr); 1 failure (stderr).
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
    *%*) refuse "InstallDir contains \"%\": the desktop cannot start a program in such a folder: '$InstallDir'" ;;
esac
InstallDir=${InstallDir%/}
source=$InstallDir/SystemIntegration
for name in tarsilon-open.desktop tarsilon-open-file.desktop tarsilon-open-folder.desktop tarsilon-mime.xml; do
    [ -f "$source/$name" ] || fail "Missing $source/$name"
done
[ -x "$InstallDir/TarsilonExplorerVerb" ] || fail "Missing $InstallDir/TarsilonExplorerVerb"

# What an earlier registration recorded, and what this scope lacks now.
created=
for word in $(recorded_creations); do
    case $word in
        desktop-cache | mime-database | kio | servicemenus) listed "$word" "$created" || created="$created $word" ;;
    esac
done
[ -e "$applications/mimeinfo.cache" ] || listed desktop-cache "$created" || created="$created desktop-cache"
[ -e "$mime/mime.cache" ] || listed mime-database "$created" || created="$created mime-database"
[ -e "$kio" ] || listed kio "$created" || created="$created kio"
[ -e "$servicemenus" ] || listed servicemenus "$created" || created="$created servicemenus"
record=
for word in $created; do
    record="$record$word;"
done

mkdir -p -- "$applications" "$mime/packages" "$servicemenus" || fail "Cannot create $applications, $mime/packages or $servicemenus"

# The install folder as a desktop-entry string value, and as a double-quoted Exec word: first the Exec
# escapes (\ " ` $ behind a backslash, % doubled), then the string escapes (\ doubled).
valueDir=$(printf '%s' "$InstallDir" | sed 's/\\/\\\\/g')
execDir=$(printf '%s' "$InstallDir" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
token=@TARSILON_INSTALL_DIR@

# install_entry <generated entry> <folder> <mode>: the entry with the installation's Exec and Icon, written
# beside its target and renamed over it; the desktop entry also gets the record.
install_entry() {
    name=${1##*/}
    temporary=$(mktemp "$2/.$name-XXXXXX") || fail "Cannot create a file in $2"
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            "Exec=$token"*)
                rest=${line#"Exec=$token"}
                program=${rest%% *}
                arguments=${rest#"$program"}
                printf 'Exec="%s%s"%s\n' "$execDir" "$program" "$arguments"
                ;;
            "Icon=$token"*) printf 'Icon=%s%s\n' "$valueDir" "${line#"Icon=$token"}" ;;
            "[Desktop Entry]")
                printf '%s\n' "$line"
                [ "$2/$name" != "$entry" ] || printf 'X-Tarsilon-Created=%s\n' "$record"
                ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <"$1" >"$temporary" || fail "Cannot write $temporary"
    chmod "$3" "$temporary"
    mv -f -- "$temporary" "$2/$name" || fail "Cannot write $2/$name"
    temporary=
}

install_entry "$source/tarsilon-open.desktop" "$applications" 0644
# KDE reads service menus from an account's own folder only when they are executable.
install_entry "$source/tarsilon-open-file.desktop" "$servicemenus" 0755
install_entry "$source/tarsilon-open-folder.desktop" "$servicemenus" 0755

temporary=$(mktemp "$mime/packages/.tarsilon-mime-XXXXXX") || fail "Cannot create a file in $mime/packages"
cat -- "$source/tarsilon-mime.xml" >"$temporary" || fail "Cannot write $temporary"
chmod 0644 "$temporary"
mv -f -- "$temporary" "$mime/packages/tarsilon-mime.xml" || fail "Cannot write $mime/packages/tarsilon-mime.xml"
temporary=
log "Entries written: $entry, $servicemenus/tarsilon-open-file.desktop, $servicemenus/tarsilon-open-folder.desktop, $mime/packages/tarsilon-mime.xml"

status=0
refresh_mime || status=10
refresh_desktop || status=10
exit "$status"
