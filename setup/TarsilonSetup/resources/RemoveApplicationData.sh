#!/bin/sh
# Removes the current user's product data, the product's folders in the temporary folder and, in the
# installation-directory mode, a left-over installation directory. Parameters arrive as "Name=value"
# arguments and are only ever compared and used as paths, never evaluated:
#   UserDataRoot               the user's product data folder (last component "Tarsilon")
#   FailureFile                where the failure lines go (required)
#   RuntimeTempRoot            the temporary folder whose product folders are removed
#   PreserveInstallerSession   the running wizard's own session folder, kept
#   RetryInstallDirectoryRoot  an installation directory to clear instead of the data root
#   RetryUninstallKey          the product's uninstall key name; the retry stops when it exists again
#   RetryRegistryHive          the registry hive file the uninstall key is looked up in
#   InstallDirectory           1: the data root is an installation directory
#   DryRun                     1: check and walk everything, delete nothing
# Failure lines read "<path> (error <errno>): <message>"; the walk goes on after a failure. Symbolic
# links and mount points are never followed, entered or removed; a kept mount point's line carries EXDEV
# (18), as the backend reports it. Exit code 1 when a line was written.
# The trees themselves are removed by TarsilonTreeRemover beside this script, which works by descriptors:
# a path checked here is never walked again by name, so no other account can redirect a removal by
# exchanging a folder for a link meanwhile.
set -eu

UserDataRoot=
FailureFile=
RuntimeTempRoot=
PreserveInstallerSession=
RetryInstallDirectoryRoot=
RetryUninstallKey=
RetryRegistryHive=
InstallDirectory=0
DryRun=0
failures=
preserved=
# EXDEV: the code of a line for a mount point that is kept.
kMountPointError=18
lastError=0
lastMessage=

finish() {
    status=$?
    trap - EXIT
    if [ "$status" -ne 0 ] && [ -n "${fatal:-}" ]; then
        printf '%s\n' "$fatal" >&2
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

die() {
    fatal=$1
    exit 1
}

for argument in "$@"; do
    case $argument in
        UserDataRoot=*) UserDataRoot=${argument#*=} ;;
        FailureFile=*) FailureFile=${argument#*=} ;;
        RuntimeTempRoot=*) RuntimeTempRoot=${argument#*=} ;;
        PreserveInstallerSession=*) PreserveInstallerSession=${argument#*=} ;;
        RetryInstallDirectoryRoot=*) RetryInstallDirectoryRoot=${argument#*=} ;;
        RetryUninstallKey=*) RetryUninstallKey=${argument#*=} ;;
        RetryRegistryHive=*) RetryRegistryHive=${argument#*=} ;;
        InstallDirectory=*) InstallDirectory=${argument#*=} ;;
        DryRun=*) DryRun=${argument#*=} ;;
        *) die "Unknown cleanup parameter." ;;
    esac
done
[ -n "$FailureFile" ] || die "FailureFile is required."

strip_slashes() {
    value=$1
    while [ "${#value}" -gt 1 ] && [ "${value%/}" != "$value" ]; do
        value=${value%/}
    done
    printf '%s' "$value"
}

# A failure line for the path; the code is the errno of the failed call, else 0.
add_failure() {
    if [ -z "$1" ]; then
        line=$2
    else
        line="$1 (error ${3:-0}): $2"
    fi
    if [ -z "$failures" ]; then
        failures=$line
    else
        failures="$failures
$line"
    fi
}

. "$(dirname -- "$0")/MountTable.sh"

# The walk from the path up to "/" must hold no symbolic link. Only shell built-ins: every folder of a walk
# asks this. Sets lastMessage and fails otherwise.
link_test() {
    p=$1
    while :; do
        if [ -L "$p" ]; then
            lastMessage="Linked path was preserved: $p"
            lastError=0
            return 1
        fi
        case $p in
            /|''|.) break ;;
            /*/*|[!/]*/*) p=${p%/*} ;;
            /*) p=/ ;;
            *) break ;;
        esac
    done
    return 0
}

# The canonical spelling of a folder that passed the link test (only ".", ".." and doubled slashes can
# differ); the "x" keeps a trailing newline of the name.
canonical_of() {
    canonical=$(cd -P -- "$1" && pwd -P && printf x) || return 1
    canonical=${canonical%?x}
}

# True when the folder is a mount point: the root of a mount in the mount table (a bind mount on the same
# device included), or on another device than its parent. A folder that cannot be inspected, or a mount
# table that cannot be read, counts as one too; lastMessage and lastError say which. Sets canonical and
# devices.
is_mount_point() {
    [ -d "$1" ] && [ ! -L "$1" ] || return 1
    lastError=$kMountPointError
    lastMessage="Linked path was preserved: $1"
    [ "$1" != / ] || return 0
    parent=${1%/*}
    [ -n "$parent" ] || parent=/
    if ! read_mount_table; then
        lastMessage="Cannot read the mount table: /proc/self/mountinfo"
        lastError=0
        return 0
    fi
    if ! canonical_of "$1" || ! devices=$(stat -c %d -- "$1" "$parent" 2>/dev/null); then
        lastMessage="Cannot inspect path: $1"
        lastError=13
        return 0
    fi
    is_mount_root "$canonical" && return 0
    [ "${devices%%[!0-9]*}" = "${devices##*[!0-9]}" ] || return 0
    return 1
}

preserve() {
    if [ -z "$preserved" ]; then
        preserved=$1
    else
        preserved="$preserved
$1"
    fi
}

remover="$(dirname -- "$0")/TarsilonTreeRemover"

# Hands the tree $1 to the remover, the preserved entries kept; with $2 = owned, an entry that is a link or
# another account's is passed over without a line; with $3 = held, a folder directly inside it that another
# process holds stays. The remover's lines are this script's failure lines.
remove_root_tree() {
    root=$(strip_slashes "$1")
    owned=${2:-}
    held=${3:-}
    set --
    [ "$owned" != owned ] || set -- --owned
    [ "$held" != held ] || set -- "$@" --keep-held
    [ "$DryRun" != 1 ] || set -- "$@" --dry-run
    if [ -n "$preserved" ]; then
        set -f
        old_ifs=$IFS
        IFS='
'
        for kept in $preserved; do
            set -- "$@" "--keep=$kept"
        done
        IFS=$old_ifs
        set +f
    fi
    removerStatus=0
    output=$("$remover" "$@" "$root") || removerStatus=$?
    [ -z "$output" ] || add_failure "" "$output"
    if [ "$removerStatus" -gt 1 ] || { [ "$removerStatus" -ne 0 ] && [ -z "$output" ]; }; then
        add_failure "$root" "The tree remover could not be run: $remover"
    fi
}

# The manifest of a runner copy names this product.
runner_is_ours() {
    manifest="$1/installer_manifest.json"
    [ -f "$manifest" ] && [ ! -L "$manifest" ] || return 1
    key=$(sed -n 's/.*"productKey"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$manifest" 2>/dev/null | head -n 1) \
        || return 1
    [ "$key" = Tarsilon ]
}

lower() {
    printf '%s' "$1" | tr 'A-Z' 'a-z'
}

# The uninstall key as a section of the registry hive file.
uninstall_key_exists() {
    [ -n "$RetryRegistryHive" ] && [ -f "$RetryRegistryHive" ] || return 1
    wanted=$(lower "[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$RetryUninstallKey]")
    while IFS= read -r line || [ -n "$line" ]; do
        line=$(printf '%s' "$line" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
        [ "$(lower "$line")" != "$wanted" ] || return 0
    done <"$RetryRegistryHive"
    return 1
}

if [ -n "$PreserveInstallerSession" ]; then
    PreserveInstallerSession=$(strip_slashes "$PreserveInstallerSession")
    preserve "$PreserveInstallerSession"
fi
if [ -n "$RetryInstallDirectoryRoot" ]; then
    UserDataRoot=$RetryInstallDirectoryRoot
    InstallDirectory=1
fi

data_root_phase() {
    root=$(strip_slashes "$UserDataRoot")
    if [ -n "$RetryInstallDirectoryRoot" ]; then
        case $RetryUninstallKey in
            ''|*/*|*\\*|*[!A-Za-z0-9_.-]*)
                add_failure "$root" "Invalid installation-directory cleanup retry scope."; return 0 ;;
        esac
        if [ -n "$RuntimeTempRoot" ]; then
            add_failure "$root" "Invalid installation-directory cleanup retry scope."
            return 0
        fi
        if uninstall_key_exists; then
            add_failure "$root" "Tarsilon has been installed again. The previous cleanup will not be repeated."
            return 0
        fi
    fi
    case $root in
        /*) ;;
        *) add_failure "$root" "Application-data root is not absolute."; return 0 ;;
    esac
    if [ "$(basename -- "$root")" != Tarsilon ]; then
        if [ "$InstallDirectory" = 1 ]; then
            add_failure "$root" "Invalid Tarsilon installation directory root."
        else
            add_failure "$root" "Invalid Tarsilon application-data root."
        fi
        return 0
    fi
    if [ "$root" = / ]; then
        add_failure "$root" "A volume root cannot be a cleanup target."
        return 0
    fi
    if link_test "$root" && is_mount_point "$root"; then
        case $lastMessage in
            "Linked path was preserved: "*)
                add_failure "$root" "A volume root cannot be a cleanup target." "$lastError" ;;
            *) add_failure "$root" "$lastMessage" "$lastError" ;;
        esac
        return 0
    fi
    before=$failures
    remove_root_tree "$root"
    if [ "$InstallDirectory" = 1 ] && [ "$DryRun" != 1 ] && [ "$failures" = "$before" ] \
        && { [ -e "$root" ] || [ -L "$root" ]; }; then
        add_failure "$root" "The installation directory still contains files. Retry after the remaining files are released."
    fi
}

temp_phase() {
    temp=$(strip_slashes "$RuntimeTempRoot")
    case $temp in
        /*) ;;
        *) add_failure "$temp" "Temporary root is not absolute."; return 0 ;;
    esac
    if ! link_test "$temp"; then
        add_failure "$temp" "$lastMessage" "$lastError"
        return 0
    fi
    # In a shared temporary folder an entry that is a link or another account's is not this cleanup's: it is
    # passed over without a line, here and below.
    product="$temp/Tarsilon"
    if [ "$product" != "$(strip_slashes "$UserDataRoot")" ]; then
        remove_root_tree "$product" owned
    fi

    # The installer folders: "Tarsilon_Installer", and in a shared temporary folder one per run with this
    # account's id; only this account's own, never another account's entry or link. Other accounts may make
    # any number of entries here: each is passed over with built-ins alone (an lstat and a stat of the
    # entry that is no link), no program is started for it.
    for installer in "$temp/Tarsilon_Installer" "$temp"/Tarsilon_Installer-*; do
        [ ! -L "$installer" ] && [ -O "$installer" ] || continue
        if ! link_test "$installer"; then
            add_failure "$installer" "$lastMessage" "$lastError"
        elif [ -d "$installer" ]; then
            for entry in "$installer"/* "$installer"/.[!.]* "$installer"/..?*; do
                [ -e "$entry" ] || [ -L "$entry" ] || continue
                [ ! -L "$entry" ] || continue
                if [ "$entry" = "$PreserveInstallerSession" ]; then
                    preserve "$entry"
                fi
            done
            # A live run's session is held, by its wizard or by the backend it left going: the remover asks
            # each session's lock as it reaches it.
            remove_root_tree "$installer" owned held
        fi
    done

    # The runner copies "Tarsilon<letters, digits, _ or ->_(Uninstall|Maintenance)_<digits>", this account's
    # own only; as above, nothing but built-ins runs for another account's entry or a link.
    for runner in "$temp"/Tarsilon*; do
        [ -d "$runner" ] && [ ! -L "$runner" ] && [ -O "$runner" ] || continue
        name=${runner##*/}
        number=${name##*_}
        kind=${name%_*}
        prefix=${kind%_*}
        kind=${kind##*_}
        case $number in
            ''|*[!0-9]*) continue ;;
        esac
        case $kind in
            Uninstall|Maintenance) ;;
            *) continue ;;
        esac
        case ${prefix#Tarsilon} in
            *[!A-Za-z0-9_-]*) continue ;;
        esac
        if [ "$(dirname -- "$runner")" != "$temp" ]; then
            add_failure "$runner" "Temporary runner is outside the temporary root."
            continue
        fi
        if ! link_test "$runner"; then
            add_failure "$runner" "$lastMessage" "$lastError"
            continue
        fi
        if is_mount_point "$runner"; then
            add_failure "$runner" "$lastMessage" "$lastError"
            continue
        fi
        # A copy in use is held (a shared flock) from its making, before it has its name: by its launcher, the
        # copy that runs from it and what the copy started from it, in any pid namespace. It goes only while
        # this script holds it alone (the remover it starts shares that hold); a held one is passed over.
        { command exec 8<"$runner"; } 2>/dev/null || continue
        if ! flock -n -x 8 2>/dev/null; then
            exec 8<&-
            continue
        fi
        empty=1
        for child in "$runner"/* "$runner"/.[!.]* "$runner"/..?*; do
            if [ -e "$child" ] || [ -L "$child" ]; then
                empty=0
                break
            fi
        done
        if [ "$empty" = 1 ]; then
            if [ "$DryRun" != 1 ]; then
                before=$failures
                remove_root_tree "$runner" owned
                if [ "$failures" != "$before" ]; then
                    failures=$before
                    add_failure "$runner" "The empty temporary runner remains after deletion."
                fi
            fi
        elif runner_is_ours "$runner"; then
            remove_root_tree "$runner" owned
        fi
        exec 8<&-
    done
}

if [ -n "$UserDataRoot" ]; then
    data_root_phase
fi
if [ -z "$UserDataRoot" ] && [ -z "$RuntimeTempRoot" ]; then
    add_failure "" "No application-data or temporary root was supplied."
fi
if [ -n "$RuntimeTempRoot" ]; then
    temp_phase
fi

# The distinct failure lines in first-seen order.
if [ -n "$failures" ]; then
    printf '%s\n' "$failures" | awk '!seen[$0]++' >"$FailureFile"
    exit 1
fi
: >"$FailureFile"
exit 0
