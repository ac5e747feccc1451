#!/bin/sh
# Tarsilon setup package: this sh stub, then the payload (a gzip-compressed tar), then the trailer:
# 16 bytes of magic "TARSILCAB0001" + three zero bytes, payloadOffset and payloadSize (unsigned 64-bit,
# little-endian), the payload's SHA-256 as 64 lower-case hexadecimal digits, and up to 16 bytes of slack.
#
# A normal run checks that the Qt 5 runtime is installed, sweeps stale work folders, makes a new work folder
# "$TMPDIR/TarsilonSetup_<pid>_<ms since boot>" (TMPDIR unset: /tmp; mode 0700) and checks that a program may
# run from it, copies the payload into it, unpacks it only when its digest matches the trailer and copies the
# wizard's runtime beside it. Where the temporary folder cannot serve (missing, a name that is not UTF-8 or
# holds a control character, open to other accounts or on a path they could change, no exec, full), the same
# in "${XDG_CACHE_HOME:-$HOME/.cache}/TarsilonSetup" (made only then, inside the folder above once that passed
# the checks, and removed again by the last run to leave it empty), then in "$XDG_RUNTIME_DIR", each only
# when private to the user: the order and checks of the setup's temporary base (platform/os TemporaryBase).
# A folder is resolved once and checked, every byte of its name, with every folder above it; from then on
# only the resolved path is used. It runs "TarsilonSetup" there with
# no arguments, removes the folder and exits with the wizard's status. "--self-test-package" anywhere in
# the arguments only checks the trailer and the payload's digest: 0 when both are good, else 2. Every
# other argument is ignored. Failures exit with 255 and say why on stderr, in English or Chinese by the
# locale (both when it is neither), and in a window when a display is there (zenity, kdialog or xmessage,
# wrapped, UTF-8). Without a display the package says so in one line and exits 255 before unpacking.
# The work folder is private (umask 077 while the stub works) and removed on every way out; the wizard
# runs with the caller's own umask. The stub holds its work folder (a shared flock) while it runs, as the
# wizard holds it while that runs and a backend the wizard starts while that runs; a folder goes only while
# its remover holds it alone (an exclusive flock, waited for), so it never goes under a program that runs
# from it, whatever other locks come and go, whatever its name says and in any pid namespace. As its pid
# namespace's first process the stub waits, as it leaves, until no other process is left in the namespace
# and none holds the folder, and hands on the signals it gets meanwhile. Needs sh, coreutils, tar, gzip and
# flock (util-linux) only.
#
# Test switch (inert unless set): TARSILON_TEST_QT_LIBRARY_DIRS, a colon-separated list of folders
# searched for the Qt 5 runtime instead of the system's library folders.

caption='Tarsilon Installer'
magic=54415253494c43414230303031000000
work=
base=
made_cache=
made_own=
fallback=
received=

# "en", "zh" or "both": the language of the messages, from the locale the caller runs in.
message_language() {
    for value in "${LC_ALL:-}" "${LC_MESSAGES:-}" "${LANG:-}"; do
        [ -n "$value" ] || continue
        case $value in
            zh*) printf zh ;;
            en*) printf en ;;
            *) printf both ;;
        esac
        return
    done
    printf both
}

# The message in the caller's language: $1 English, $2 Chinese, then $3 (a detail, as is) on its own line.
localized() {
    case $(message_language) in
        en) printf '%s' "$1" ;;
        zh) printf '%s' "$2" ;;
        *) printf '%s\n%s' "$1" "$2" ;;
    esac
    [ -z "${3:-}" ] || printf '\n%s' "$3"
}

# utf8_locale, caller_locale_missing and utf8_text: the build puts setup/TarsilonSetup/resources/Utf8Locale.sh
# here.
. "$(dirname -- "$0")/Utf8Locale.sh"

# True when the X server has a core font for Chinese; xmessage draws with core fonts only.
x_has_chinese_font() {
    command -v xlsfonts >/dev/null 2>&1 || return 1
    [ -n "$(xlsfonts -fn '*-gb2312.1980-0' 2>/dev/null | head -n 1)" ]
}

# A window with the message when a display is there: zenity or kdialog (wrapping of their own), else
# xmessage in a UTF-8 locale with word wrapping, in English alone when the server cannot draw Chinese or the
# caller's locale is not installed. Every one of them gets UTF-8.
show_window() {
    [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || return 0
    # The detail names folders (TMPDIR's among them), whose names need not be UTF-8.
    detail=$(utf8_text "${3:-}")
    text=$(localized "$1" "$2" "$detail")
    if command -v zenity >/dev/null 2>&1; then
        zenity --error --title="$caption" --width=480 --no-markup --text="$text" >/dev/null 2>&1 && return 0
    fi
    if command -v kdialog >/dev/null 2>&1; then
        kdialog --title "$caption" --error "$text" >/dev/null 2>&1 && return 0
    fi
    [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1 || return 0
    if [ "$(message_language)" != en ] && { caller_locale_missing || ! x_has_chinese_font; }; then
        text=$1
        [ -z "$detail" ] || text="$text
$detail"
    fi
    printf '%s\n' "$text" | LC_ALL=$(utf8_locale) xmessage -center -title "$caption" -buttons OK:0 -default OK \
        -xrm '*international: true' -xrm '*message.wrap: word' -xrm '*message.width: 520' \
        -xrm '*message.height: 120' -xrm '*message.scrollVertical: whenNeeded' -file - >/dev/null 2>&1 || true
}

# Says why the run stops: $1 English, $2 Chinese, $3 an optional detail.
report() {
    printf '%s: %s\n' "$caption" "$(localized "$1" "$2" "${3:-}")" >&2
    show_window "$1" "$2" "${3:-}"
}

fail() {
    report "$@"
    exit 255
}

# Reads an unsigned 64-bit little-endian number of 8 bytes ending $1 bytes before the end of the package.
read_u64() {
    tail -c "$1" -- "$package" | head -c 8 | od -An -v --endian=little -tu8 | tr -d ' \n'
}

# Finds the trailer: sets payload_offset, payload_size and payload_digest; false when none is valid.
find_trailer() {
    size=$(wc -c <"$package" | tr -d ' ') || return 1
    [ "$size" -ge 96 ] 2>/dev/null || return 1
    slack=$((size - 96))
    [ "$slack" -le 16 ] || slack=16
    i=0
    while [ "$i" -le "$slack" ]; do
        at=$((size - 96 - i))
        fields=$(tail -c $((96 + i)) -- "$package" | head -c 16 | od -An -v -tx1 | tr -d ' \n')
        if [ "$fields" = "$magic" ]; then
            offset=$(read_u64 $((80 + i)))
            length=$(read_u64 $((72 + i)))
            digest=$(tail -c $((64 + i)) -- "$package" | head -c 64)
            # More than 18 digits cannot lie inside a real file; shorter values fit the shell's arithmetic.
            if [ -n "$offset" ] && [ -n "$length" ] && [ "${#offset}" -le 18 ] && [ "${#length}" -le 18 ] \
                && [ "$offset" -le "$at" ] && [ "$length" -le $((at - offset)) ] && [ "${#digest}" -eq 64 ]; then
                case $digest in
                    *[!0-9a-f]*) ;;
                    *)
                        payload_offset=$offset
                        payload_size=$length
                        payload_digest=$digest
                        return 0
                        ;;
                esac
            fi
        fi
        i=$((i + 1))
    done
    return 1
}

payload_bytes() {
    tail -c +$((payload_offset + 1)) -- "$package" | head -c "$payload_size"
}

self_test() {
    [ -f "$package" ] && [ -r "$package" ] || exit 2
    find_trailer || exit 2
    actual=$(payload_bytes | sha256sum) || exit 2
    [ "${actual%% *}" = "$payload_digest" ] || exit 2
    exit 0
}

# The library folders of this machine's architecture.
library_dirs() {
    if [ -n "${TARSILON_TEST_QT_LIBRARY_DIRS:-}" ]; then
        printf '%s' "$TARSILON_TEST_QT_LIBRARY_DIRS"
        return
    fi
    case $(uname -m) in
        x86_64) triplet=x86_64-linux-gnu ;;
        aarch64) triplet=aarch64-linux-gnu ;;
        i?86) triplet=i386-linux-gnu ;;
        armv7* | armv6*) triplet=arm-linux-gnueabihf ;;
        ppc64le) triplet=powerpc64le-linux-gnu ;;
        s390x) triplet=s390x-linux-gnu ;;
        riscv64) triplet=riscv64-linux-gnu ;;
        *) triplet=unknown ;;
    esac
    printf '%s' "/usr/lib/$triplet:/lib/$triplet:/usr/lib64:/usr/lib"
}

has_runtime_file() {
    old_ifs=$IFS
    IFS=:
    for dir in $(library_dirs); do
        IFS=$old_ifs
        [ -n "$dir" ] && [ -e "$dir/$1" ] && return 0
    done
    IFS=$old_ifs
    return 1
}

# The wizard and the viewer use the system's Qt 5, the viewer's splat decoder ISA-L's inflater, and the
# stub itself flock: name the Debian packages of what is missing.
check_qt_runtime() {
    missing=
    command -v flock >/dev/null 2>&1 || missing=' util-linux'
    for pair in libQt5Core.so.5:libqt5core5a libQt5Gui.so.5:libqt5gui5 libQt5Widgets.so.5:libqt5widgets5 \
        libQt5Network.so.5:libqt5network5 libQt5Svg.so.5:libqt5svg5 libQt5Sql.so.5:libqt5sql5 \
        libQt5Concurrent.so.5:libqt5concurrent5 libQt5OpenGL.so.5:libqt5opengl5 \
        qt5/plugins/platforms/libqxcb.so:libqt5gui5 qt5/plugins/sqldrivers/libqsqlite.so:libqt5sql5-sqlite \
        libisal.so.2:libisal2; do
        file=${pair%%:*}
        debian=${pair#*:}
        if ! has_runtime_file "$file"; then
            case " $missing " in
                *" $debian "*) ;;
                *) missing="$missing $debian" ;;
            esac
        fi
    done
    [ -z "$missing" ] && return 0
    fail 'The Qt 5 runtime or another package the setup or the viewer needs is missing. Install these Debian packages first:' \
        '缺少 Qt 5 运行库或安装器、查看器所需的其他软件包，无法启动安装器。请先安装以下软件包：' "  sudo apt install$missing"
}

# Removes folder $1 while holding it alone: an exclusive flock on a descriptor of its own, tried once. A
# folder another process holds is passed over: a run of the package or its wizard that still runs from it,
# or a backend left going (each holds its folder with a shared flock while it runs). False when it is held
# or stays.
remove_unless_held() {
    { flock -n -x 8 && rm -rf --one-file-system -- "$1"; } 2>/dev/null 8<"$1"
}

# Removes work folders of ended runs: only the user's own folders directly in $1, never a link, never one a
# run, its wizard or a backend still holds. The lock alone says whether a folder is in use, whatever its
# name: a pid in it may be another process's now, or one of another pid namespace (1 or 2 in a container).
sweep() {
    for entry in "$1"/TarsilonSetup_*; do
        [ -d "$entry" ] && [ ! -L "$entry" ] && [ -O "$entry" ] || continue
        remove_unless_held "$entry" || true
    done
}

milliseconds_since_boot() {
    if read -r uptime rest </proc/uptime 2>/dev/null; then
        seconds=${uptime%%.*}
        fraction=${uptime#*.}00
        fraction=${fraction%"${fraction#???}"}
        while [ "${fraction#0}" != "$fraction" ]; do fraction=${fraction#0}; done
        printf '%s' $((seconds * 1000 + ${fraction:-0}))
    else
        printf '%s' $(($(date +%s) * 1000))
    fi
}

extract_payload() {
    find_trailer || return 1
    archive=$work/bootstrapper_payload.tar.gz
    payload_bytes >"$archive" || return 1
    [ "$(wc -c <"$archive" | tr -d ' ')" = "$payload_size" ] || return 1
    actual=$(sha256sum <"$archive") || return 1
    [ "${actual%% *}" = "$payload_digest" ] || return 1
    tar -xzf "$archive" -C "$work" --no-same-owner --no-same-permissions
}

prepare_wizard_runtime() {
    source=$work/payload
    [ -d "$source" ] || return 0
    for library in "$source"/lib*.so*; do
        if [ -L "$library" ] || [ -f "$library" ]; then
            cp -P -f -- "$library" "$work/" || return 1
        fi
    done
    for folder in platforms imageformats iconengines styles; do
        if [ -d "$source/$folder" ] && [ ! -L "$source/$folder" ]; then
            cp -R -P -f -- "$source/$folder" "$work/" || return 1
        fi
    done
    return 0
}

# Sets cache, the user's cache folder (XDG_CACHE_HOME, else ~/.cache) as spelled, every byte kept; empty when
# neither names an absolute folder.
cache_folder() {
    cache=
    case ${XDG_CACHE_HOME:-} in
        /*) cache=$XDG_CACHE_HOME ;;
        *)
            case ${HOME:-} in
                /*) cache=${HOME%/}/.cache ;;
            esac
            ;;
    esac
    while [ "${#cache}" -gt 1 ] && [ "${cache%/}" != "$cache" ]; do cache=${cache%/}; done
}

# True when $1 is a folder of this user with mode 0700 and no link.
is_private() {
    [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] || return 1
    [ "$(stat -c %a -- "$1" 2>/dev/null)" = 700 ]
}

# The control characters (bytes 1 to 31 and 127); the last one keeps the newline in the substitution.
controls=$(printf '\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037\177')

# True when $1 holds a control character. Such a name is never a base: later steps and the scripts that get
# its paths could lose a trailing newline of it in a command substitution.
has_control() {
    case $1 in
        *["$controls"]*) return 0 ;;
    esac
    return 1
}

# Adds why folder $1 cannot hold the work folder: $2 English, $3 Chinese, $4 the system's text (optional).
# A control character in the name is shown as "?", so that each refusal stays one line.
refuse() {
    label=$1
    has_control "$label" && label=$(printf '%s' "$label" | LC_ALL=C tr '\001-\037\177' '?')
    line=$(localized "$label: $2" "$label：$3")
    [ -z "${4:-}" ] || line=$(localized "$label: $2: $4" "$label：$3：$4")
    refusals="$refusals${refusals:+
}$line"
}

# Makes this run's work folder in $1 and runs a small script from it, so that a folder where programs may
# not run (a noexec mount) is known before anything is unpacked. True with work set; otherwise the folder
# is gone again and the reason added to refusals.
try_work_folder() {
    sweep "$1"
    tries=0
    while :; do
        # Each try's name is new: the clock's count (10 ms steps) plus the number of tries before.
        folder=$1/TarsilonSetup_$$_$(($(milliseconds_since_boot) + tries))
        if ! error=$(LC_ALL=C mkdir -m 0700 -- "$folder" 2>&1); then
            # Taken meanwhile by another account, after a sweep had taken this run's folder of a try before.
            if [ "$tries" -gt 0 ] && [ "$tries" -lt 10 ] && [ -e "$folder" ]; then
                tries=$((tries + 1))
                continue
            fi
            refuse "$1" 'the work folder cannot be created' '无法创建工作文件夹' "${error##*: }"
            return 1
        fi
        work=$folder
        # Held (a shared flock on descriptor 9) until this run leaves, and by its wizard while that runs, so
        # that no other run's sweep takes it. Before the lock is held a sweep may take it: once held, the
        # folder is looked at again, and a run whose folder went starts again under a new name.
        if ! { command exec 9<"$work"; } 2>/dev/null || ! flock -s 9 2>/dev/null; then
            refuse "$1" 'the work folder cannot be created' '无法创建工作文件夹'
            exec 9<&-
            rmdir -- "$work" 2>/dev/null
            work=
            return 1
        fi
        [ ! -d "$work" ] || [ -L "$work" ] || [ ! -O "$work" ] || break
        exec 9<&-
        work=
        tries=$((tries + 1))
        if [ "$tries" -ge 10 ]; then
            refuse "$1" 'the work folder cannot be created' '无法创建工作文件夹'
            return 1
        fi
    done
    probe=$work/run-check
    if ! error=$({ printf '#!/bin/sh\nexit 0\n' >"$probe" && chmod 0700 -- "$probe"; } 2>&1); then
        refuse "$1" 'the work folder cannot be written' '无法写入工作文件夹' "${error##*: }"
    elif error=$(LC_ALL=C "$probe" 2>&1); then
        rm -f -- "$probe"
        return 0
    else
        refuse "$1" 'programs may not run here' '此处不允许运行程序' "${error##*: }"
    fi
    drop_work_folder || true
    work=
    return 1
}

# The folder $1 names, resolved (no link, ".", ".." or doubled "/"); false when it cannot be resolved. The
# "x" keeps a trailing newline of the name.
resolve_folder() {
    resolved=$(LC_ALL=C readlink -e -- "$1" && printf x) || return 1
    resolved=${resolved%?x}
    [ -n "$resolved" ]
}

# Adds why another account could change what path $1 names, as it is spelled: $1 and every folder above it
# must be of this user or root, links included, and folders other accounts may not change unless they have
# the sticky bit (as /tmp has). With $2 = resolved, $1 must hold no link at all. $3 labels the refusal.
# True when nothing refuses it.
path_is_ours() {
    p=$1
    me=$(id -u)
    while :; do
        if [ -L "$p" ]; then
            if [ "$2" = resolved ]; then
                refuse "$3" 'it changed while it was checked' '检查期间它已被更改'
                return 1
            fi
            owner=$(stat -c %u -- "$p" 2>/dev/null) || owner=
            if [ "$owner" != "$me" ] && [ "$owner" != 0 ]; then
                refuse "$3" "its path passes through another account's link" '其路径经过其他帐户的链接' "$p"
                return 1
            fi
        else
            owner=$(stat -L -c %u -- "$p" 2>/dev/null) || owner=
            mode=$(stat -L -c %a -- "$p" 2>/dev/null) || mode=0
            if [ "$owner" != "$me" ] && [ "$owner" != 0 ]; then
                if [ "$p" = "$1" ]; then
                    refuse "$3" 'belongs to another account' '属于其他帐户'
                else
                    refuse "$3" "its path passes through another account's folder" '其路径经过其他帐户的文件夹' "$p"
                fi
                return 1
            fi
            if [ $((0$mode & 022)) -ne 0 ] && [ $((0$mode & 01000)) -eq 0 ]; then
                if [ "$p" = "$1" ]; then
                    refuse "$3" 'other accounts may change it' '其他帐户可以更改它'
                else
                    refuse "$3" 'its path passes through a folder other accounts may change' \
                        '其路径经过其他帐户可以更改的文件夹' "$p"
                fi
                return 1
            fi
        fi
        case $p in
            / | '') return 0 ;;
        esac
        # The "x" keeps a trailing newline of the parent's name: every byte of the path is checked.
        p=$(dirname -- "$p" && printf x)
        p=${p%?x}
    done
}

# True when folder $1 lets no other account change what it names: neither as spelled nor once resolved. Sets
# resolved, the folder to use from now on: later steps never go through $1's links again. Otherwise the
# reason (labelled $1) is added to refusals.
is_ours_resolved() {
    if has_control "$1"; then
        refuse "$1" 'its name holds a control character' '名称包含控制字符'
        return 1
    fi
    if ! resolve_folder "$1"; then
        refuse "$1" 'does not exist' '不存在'
        return 1
    fi
    if has_control "$resolved"; then
        refuse "$1" 'its name holds a control character' '名称包含控制字符'
        return 1
    fi
    if [ "$(utf8_text "$resolved")" != "$resolved" ]; then
        refuse "$1" 'its name is not valid UTF-8' '名称不是有效的 UTF-8'
        return 1
    fi
    path_is_ours "$1" spelled "$1" && path_is_ours "$resolved" resolved "$1"
}

# True when $1 may hold the work folder as the temporary folder: an absolute path to an existing folder whose
# name is UTF-8 (the wizard's Qt reads it) without control characters, of this user or root, that other
# accounts may not change unless it has the sticky bit (as /tmp has), on a path no other account can change.
# Sets resolved, the folder to use. Otherwise the reason is added to refusals.
is_usable_temp() {
    if has_control "$1"; then
        refuse "$1" 'its name holds a control character' '名称包含控制字符'
        return 1
    fi
    case $1 in
        /*) ;;
        *) refuse "$1" 'not an absolute path' '不是绝对路径'; return 1 ;;
    esac
    if [ "$(utf8_text "$1")" != "$1" ]; then
        refuse "$1" 'its name is not valid UTF-8' '名称不是有效的 UTF-8'
        return 1
    fi
    if [ ! -e "$1" ]; then
        refuse "$1" 'does not exist' '不存在'
        return 1
    fi
    if [ ! -d "$1" ]; then
        refuse "$1" 'not a folder' '不是文件夹'
        return 1
    fi
    if [ "${#1}" -ge 4000 ]; then
        refuse "$1" 'the path is too long' '路径过长'
        return 1
    fi
    is_ours_resolved "$1"
}

# Unpacks the payload into the work folder in base $1 and places the wizard's runtime beside it. True when
# done; false when the folder filled up (the reason is added to refusals and the work folder is gone).
# A damaged payload stops the run.
unpack_into_work_folder() {
    if error=$(LC_ALL=C extract_payload 2>&1 >/dev/null); then
        error=$(LC_ALL=C prepare_wizard_runtime 2>&1 >/dev/null) && return 0
        step=runtime
    else
        step=payload
    fi
    case $error in
        *'No space left on device'* | *'Disk quota exceeded'*)
            case $error in
                *'No space left on device'*) error='No space left on device' ;;
                *) error='Disk quota exceeded' ;;
            esac
            refuse "$1" 'the folder is full' '文件夹已满' "$error"
            drop_work_folder || true
            work=
            return 1
            ;;
    esac
    [ "$step" = runtime ] && fail 'The setup package could not start.' '安装包启动失败。'
    fail 'The setup package could not be unpacked. Please download it again.' '安装包解压失败，请重新下载安装包。'
}

# The work folder, unpacked: in the temporary folder ($TMPDIR, else /tmp); where it cannot be used (missing,
# not UTF-8, programs may not run there, full), in a private folder of the user's cache, made only now, then
# in the user's runtime folder. None: the run stops and names each folder with why.
make_work_folder() {
    refusals=
    if is_usable_temp "$temp" && try_work_folder "$resolved" && unpack_into_work_folder "$resolved"; then
        base=$resolved
        return 0
    fi
    cache_folder
    if [ -n "$cache" ]; then
        own=$cache/TarsilonSetup
        if make_cache_fallback "$cache"; then
            if ! is_private "$own"; then
                refuse "$own" 'not a private folder of this user (mode 0700, no link)' \
                    '不是当前用户的私有文件夹（须为 0700 权限且不是链接）'
            elif is_ours_resolved "$own" && try_work_folder "$resolved" && unpack_into_work_folder "$resolved"; then
                base=$resolved
                fallback=$resolved
                return 0
            fi
        fi
        remove_made_folders
    fi
    case ${XDG_RUNTIME_DIR:-} in
        /*)
            runtime=${XDG_RUNTIME_DIR%/}
            if ! is_private "$runtime"; then
                refuse "$runtime" 'not a private folder of this user (mode 0700, no link)' \
                    '不是当前用户的私有文件夹（须为 0700 权限且不是链接）'
            elif is_ours_resolved "$runtime" && try_work_folder "$resolved" && unpack_into_work_folder "$resolved"; then
                base=$resolved
                return 0
            fi
            ;;
    esac
    fail 'Cannot start the installer: no temporary folder can hold it. TMPDIR chooses the folder: set it to an existing folder of your own with free space where programs may run, then start the package again.' \
        '无法启动安装器：没有可以容纳它的临时文件夹。所用的文件夹由 TMPDIR 决定：请将其设为您自己的、有可用空间且允许运行程序的现有文件夹，然后重新运行安装包。' \
        "$refusals"
}

# Makes the cache fallback "$1/TarsilonSetup", and the cache folder $1 when it is missing, where the folder
# above passes the checks of a base's path first: no link or folder of another account on it, none other
# accounts may change. The folders are made inside that folder as resolved, never through $1's links, and
# removed again once empty. An existing fallback is left to the checks that follow. False with the folder
# that cannot be made, or the one whose path refuses, and why added to refusals.
make_cache_fallback() {
    if has_control "$1"; then
        refuse "$1/TarsilonSetup" 'its name holds a control character' '名称包含控制字符'
        return 1
    fi
    [ ! -e "$1/TarsilonSetup" ] && [ ! -L "$1/TarsilonSetup" ] || return 0
    if [ -e "$1" ] || [ -L "$1" ]; then
        is_ours_resolved "$1" || return 1
        at=$resolved
    else
        # The "x" keeps a trailing newline of the name.
        above=$(dirname -- "$1" && printf x)
        above=${above%?x}
        is_ours_resolved "$above" || return 1
        [ "$resolved" != / ] || resolved=
        at=$resolved/${1##*/}
        if ! error=$(LC_ALL=C mkdir -m 0700 -- "$at" 2>&1); then
            refuse "$1" 'the folder cannot be created' '无法创建该文件夹' "${error##*: }"
            return 1
        fi
        made_cache=$at
    fi
    if error=$(LC_ALL=C mkdir -m 0700 -- "$at/TarsilonSetup" 2>&1); then
        made_own=$at/TarsilonSetup
    elif [ ! -e "$at/TarsilonSetup" ]; then
        refuse "$1/TarsilonSetup" 'the folder cannot be created' '无法创建该文件夹' "${error##*: }"
        return 1
    fi
    return 0
}

# Removes the cache fallback folders this run made, each only when empty.
remove_made_folders() {
    [ -z "$made_own" ] || rmdir -- "$made_own" 2>/dev/null || true
    [ -z "$made_cache" ] || rmdir -- "$made_cache" 2>/dev/null || true
    made_own=
    made_cache=
}

# Removes the work folder; this run holds it alone (an exclusive lock) while it does.
remove_work_folder() {
    attempt=1
    while [ "$attempt" -le 5 ]; do
        rm -rf --one-file-system -- "$work" 2>/dev/null
        [ -e "$work" ] || [ -L "$work" ] || return 0
        sleep 0.2
        attempt=$((attempt + 1))
    done
    return 1
}

# A detached removal in a new session. It opens the folder afresh and waits, however long, until it holds it
# alone (an exclusive flock): every other holder has let go then, this run once it has ended and a backend
# left going once that has ended. Holding it, it keeps removing the folder for about a minute.
schedule_work_folder_removal() {
    loop='flock -x 9 || exit 1
i=0; while [ "$i" -lt 60 ]; do rm -rf --one-file-system -- "$1" 2>/dev/null; [ -e "$1" ] || exit 0; sleep 1; i=$((i + 1)); done; exit 1'
    if command -v setsid >/dev/null 2>&1; then
        setsid sh -c "$loop" sh "$work" </dev/null >/dev/null 2>&1 9<"$work" &
    else
        nohup sh -c "$loop" sh "$work" </dev/null >/dev/null 2>&1 9<"$work" &
    fi
}

# Removes this run's work folder: at once when this run holds it alone (its own shared lock made exclusive,
# tried once, so that its own hold does not count), else by the detached removal, which waits for the other
# holders. True when it is gone now. This run lets go of the folder either way.
drop_work_folder() {
    if flock -n -x 9 2>/dev/null && remove_work_folder; then
        exec 9<&-
        return 0
    fi
    exec 9<&-
    schedule_work_folder_removal
    return 1
}

# As the first process of its pid namespace (a container's entry point) this run is the namespace: once it
# ends, the kernel ends every process in it. It stays until no other process is left there (the viewer the
# wizard started, a backend left going, the detached removal), reaping the orphans handed to it, then until
# it holds its folder alone (its own shared lock made exclusive, so that only the other holders count), and
# the folder then goes at once. A signal meanwhile is kept as the run's status and handed on to every other
# process of the namespace, as is one that came while the wizard ran; the wait goes on.
wait_until_alone() {
    [ "$$" = 1 ] || return 0
    trap 'leave_status=129; kill -HUP -1 2>/dev/null' HUP
    trap 'leave_status=130; kill -INT -1 2>/dev/null' INT
    trap 'leave_status=143; kill -TERM -1 2>/dev/null' TERM
    [ -z "$received" ] || kill -"$received" -1 2>/dev/null
    # Each round waits until this run's own children have ended (a trap cuts a wait short; it is taken up
    # again), reaping every child that ends meanwhile: only live processes of others answer the question.
    while :; do
        until wait; do :; done
        kill -0 -1 2>/dev/null || break
        sleep 0.2 &
    done
    until flock -n -x 9 2>/dev/null; do
        flock -x 9 2>/dev/null &
        until wait; do :; done
    done
}

# Runs on every way out once the work folder exists: a failure, a signal or the wizard's end.
leave() {
    leave_status=
    if [ -n "$work" ]; then
        wait_until_alone
        # A backend left going (the wizard ended while it ran) holds the folder it runs from until it ends.
        if drop_work_folder; then
            # The cache fallback goes once empty, whichever run made it: the last one to leave removes it
            # (rmdir fails while another run's work folder is inside).
            [ -z "$fallback" ] || rmdir -- "$fallback" 2>/dev/null || true
            remove_made_folders
        fi
        work=
    fi
    [ -z "$leave_status" ] || exit "$leave_status"
}

main() {
    package=$0
    case $package in
        /*) ;;
        *)
            # The "x" keeps a trailing newline of the current folder's name.
            here=$(pwd && printf x)
            package=${here%?x}/$package
            ;;
    esac
    [ -f "$package" ] && [ -r "$package" ] || fail 'Cannot locate the setup package.' '无法定位安装包路径。'
    case " $* " in
        *--self-test-package*) self_test ;;
    esac
    # Qt cannot start the wizard without a display: say so in one line instead of Qt's abort.
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        english='a graphical session is needed to run the installer (DISPLAY is not set).'
        chinese='需要图形会话才能运行安装器（未设置 DISPLAY）。'
        case $(message_language) in
            en) line=$english ;;
            zh) line=$chinese ;;
            *) line="$english / $chinese" ;;
        esac
        printf '%s: %s\n' "$caption" "$line" >&2
        exit 255
    fi
    caller_umask=$(umask)
    umask 077
    check_qt_runtime

    temp=${TMPDIR:-/tmp}
    [ "$temp" = / ] || temp=${temp%/}
    trap leave EXIT
    trap 'received=HUP; exit 129' HUP
    trap 'received=INT; exit 130' INT
    trap 'received=TERM; exit 143' TERM
    make_work_folder

    wizard=$work/TarsilonSetup
    if [ ! -f "$wizard" ]; then
        report 'Cannot start the installer:' '无法启动安装器：' "$wizard: No such file or directory"
        status=255
    elif [ ! -x "$wizard" ]; then
        report 'Cannot start the installer:' '无法启动安装器：' "$wizard: Permission denied"
        status=255
    else
        # The wizard, the backend and the viewer it starts create files with the caller's umask, and keep
        # their temporary folders in the same base as the work folder.
        # The stub's hold of the folder goes on to the wizard (descriptor 9, named in TARSILON_PACKAGE_HOLD_FD),
        # which holds the folder on its own first thing and closes this one: it keeps the folder while it runs,
        # also when this run is killed, and what it starts holds nothing of it (a backend holds it on its own).
        (cd "$work" && umask "$caller_umask" && TMPDIR=$base && export TMPDIR && TARSILON_PACKAGE_HOLD_FD=9 &&
            export TARSILON_PACKAGE_HOLD_FD && exec "$wizard")
        status=$?
    fi
    exit "$status"
}

main "$@"
exit 255
