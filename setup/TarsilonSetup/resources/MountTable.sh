# The mount table of this mount namespace, shared by the cleanup scripts (the build puts this text in place
# of the line that sources it). A folder is a mount point when it is the root of a mount, a bind mount of a
# folder on the same device included, which the device number alone does not show.

# The mount points of /proc/self/mountinfo in its escaped spelling, each between newlines.
mount_table=

# Reads the table once; false when it cannot be read or names no root, so that an unreadable table is never
# taken for "no mounts".
read_mount_table() {
    [ -r /proc/self/mountinfo ] || return 1
    mount_table='
'
    while IFS= read -r line; do
        # Fields: mount id, parent id, major:minor, root, mount point, ...
        rest=${line#* }
        rest=${rest#* }
        rest=${rest#* }
        rest=${rest#* }
        mount_table="$mount_table${rest%% *}
"
    done 2>/dev/null </proc/self/mountinfo || { mount_table=; return 1; }
    case $mount_table in
        *'
/
'*) return 0 ;;
    esac
    mount_table=
    return 1
}

# $1 as /proc/self/mountinfo writes a path (space, tab, newline and backslash as three-digit octal escapes)
# into $escaped. Only shell built-ins: the walks ask this for every folder.
mountinfo_escape() {
    escaped=$1
    for pair in '\\134' ' \040' '	\011' "
\\012"; do
        char=${pair%"${pair#?}"}
        code=${pair#?}
        rest=$escaped
        escaped=
        while :; do
            case $rest in
                *"$char"*)
                    escaped=$escaped${rest%%"$char"*}$code
                    rest=${rest#*"$char"}
                    ;;
                *) break ;;
            esac
        done
        escaped=$escaped$rest
    done
}

# True when the canonical path $1 (no link on the way, no "." or "..") is the root of a mount in the table
# read last.
is_mount_root() {
    mountinfo_escape "$1"
    case $mount_table in
        *"
$escaped
"*) return 0 ;;
    esac
    return 1
}
