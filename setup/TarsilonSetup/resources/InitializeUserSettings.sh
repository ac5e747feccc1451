#!/bin/sh
# Sets [Application] Language in the current user's viewer settings file, seeding it from the installed
# template when the user has none. Every other byte of the file stays as it was. Parameters arrive as
# "Name=value" arguments and are only ever compared and used as paths or data, never evaluated:
#   TemplatePath        the installed settings template
#   UserDataFolderName  the product's folder below $XDG_CONFIG_HOME
#   SettingsFileName    the settings file's name
#   Language            en_US or zh_CN (any case)
# The settings file is "$XDG_CONFIG_HOME/<UserDataFolderName>/<SettingsFileName>" ($HOME/.config when
# XDG_CONFIG_HOME is unset). The file is read as strict UTF-8; a byte-order mark is kept. A file that
# changed between the read and the replace is never overwritten: the attempt fails and the next one
# starts from the changed file (8 attempts, 250 ms apart).
# Test switch: TARSILON_TEST_SETTINGS_RACE=1 changes the settings file once after the first read, as
# another writer would.
set -eu

TemplatePath=
UserDataFolderName=
SettingsFileName=
Language=
temporary=
work=$(dirname -- "$0")

finish() {
    status=$?
    trap - EXIT
    if [ -n "$temporary" ]; then
        rm -f -- "$temporary" 2>/dev/null || true
    fi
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
        TemplatePath=*) TemplatePath=${argument#*=} ;;
        UserDataFolderName=*) UserDataFolderName=${argument#*=} ;;
        SettingsFileName=*) SettingsFileName=${argument#*=} ;;
        Language=*) Language=${argument#*=} ;;
        *) die "Unknown settings parameter." ;;
    esac
done

case $(printf '%s' "$Language" | tr 'A-Z' 'a-z') in
    en_us) Language=en_US ;;
    zh_cn) Language=zh_CN ;;
    *) die "Cannot validate argument on parameter 'Language': $Language" ;;
esac
[ -n "$TemplatePath" ] || die "TemplatePath is required."

for name in "$UserDataFolderName" "$SettingsFileName"; do
    case $name in
        ''|.|..|*/*) die "Invalid settings path component: $name" ;;
    esac
    if [ -z "$(printf '%s' "$name" | tr -d ' \t')" ]; then
        die "Invalid settings path component: $name"
    fi
done

config=${XDG_CONFIG_HOME:-}
if [ -z "$config" ]; then
    case ${HOME:-} in
        /*) config=$HOME/.config ;;
        *) die "XDG_CONFIG_HOME is unavailable." ;;
    esac
fi
case $config in
    /*) ;;
    *) die "XDG_CONFIG_HOME is unavailable." ;;
esac

folder=$config/$UserDataFolderName
settings=$folder/$SettingsFileName
if [ -d "$settings" ]; then
    die "Settings path is a directory: $settings"
fi
temporary=$folder/.initial-settings-$(tr -d '-' </proc/sys/kernel/random/uuid).tmp

source=$work/source.bin
edited=$work/edited.txt

# The file's text with Language set in every [Application] section (or a new section at the end).
# $1 the text without its byte-order mark, $2 the output; the line ends are the text's own.
apply_language() {
    if grep -q "$(printf '\r')\$" "$1" 2>/dev/null; then
        eol=crlf
    elif [ "$(wc -l <"$1")" -gt 0 ]; then
        eol=lf
    else
        eol=crlf
    fi
    ends_with_newline=0
    if [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]; then
        ends_with_newline=1
    fi
    awk -v language="$Language" -v eol="$eol" -v endsnl="$ends_with_newline" '
        function section_name(content,    name) {
            if (!match(content, /^[ \t]*\[[^]\r\n]+\]/))
                return ""
            name = substr(content, RSTART, RLENGTH)
            sub(/^[ \t]*\[/, "", name)
            sub(/\]$/, "", name)
            gsub(/^[ \t\f\v]+|[ \t\f\v]+$/, "", name)
            return name == "" ? " " : name
        }
        function strip_cr(line) {
            return substr(line, length(line), 1) == "\r" ? substr(line, 1, length(line) - 1) : line
        }
        function is_key(content) {
            return tolower(content) ~ /^[ \t]*language[ \t]*=/
        }
        BEGIN { newline = eol == "crlf" ? "\r\n" : "\n" }
        # First pass: which [Application] sections already hold the key.
        FNR == NR {
            content = strip_cr($0)
            name = section_name(content)
            if (name != "") {
                sections++
                application[sections] = tolower(name) == "application"
            } else if (sections > 0 && application[sections] && is_key(content)) {
                haskey[sections] = 1
            }
            total = FNR
            next
        }
        {
            last = FNR == total && !endsnl
            cr = substr($0, length($0), 1) == "\r"
            content = strip_cr($0)
            ending = last ? "" : (cr ? "\r\n" : "\n")
            if (last && cr) { content = $0; ending = "" }
            name = section_name(content)
            if (name != "") {
                current++
                printf "%s%s", content, ending
                if (application[current]) {
                    found = 1
                    if (!haskey[current]) {
                        if (ending == "")
                            printf "%s", newline
                        printf "Language=%s%s", language, newline
                    }
                }
                next
            }
            if (current > 0 && application[current] && is_key(content))
                content = "Language=" language
            printf "%s%s", content, ending
        }
        END {
            if (!found) {
                if (total > 0 && !endsnl)
                    printf "%s", newline
                printf "[Application]%sLanguage=%s%s", newline, language, newline
            }
        }
    ' "$1" "$1" >"$2"
}

attempt=1
raced=0
while :; do
    # One attempt in a subshell of its own; errexit holds inside it, so any failed step ends the attempt.
    set +e
    (
        set -e
        existed=0
        if [ -e "$settings" ]; then
            existed=1
            cat -- "$settings" >"$source"
        else
            cat -- "$TemplatePath" >"$source"
        fi
        bom=0
        if [ "$(head -c 3 "$source" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; then
            bom=1
        fi
        tail -c +$((bom * 3 + 1)) "$source" >"$work/text.txt"
        if ! iconv -f UTF-8 -t UTF-8 "$work/text.txt" >/dev/null 2>&1; then
            echo "The settings text is not valid UTF-8." >&2
            exit 1
        fi
        apply_language "$work/text.txt" "$edited"
        if [ "$existed" = 1 ] && cmp -s "$work/text.txt" "$edited"; then
            echo "Application language already matches the confirmed selection."
            exit 42
        fi
        mkdir -p -- "$folder"
        {
            if [ "$bom" = 1 ]; then
                printf '\357\273\277'
            fi
            cat -- "$edited"
        } >"$temporary"
        if [ "${TARSILON_TEST_SETTINGS_RACE:-}" = 1 ] && [ "$raced" = 0 ] && [ "$existed" = 1 ]; then
            printf '; changed by another writer\n' >>"$settings"
        fi
        if [ "$existed" = 1 ]; then
            if ! cmp -s -- "$settings" "$source"; then
                echo "User settings changed while applying the installation language." >&2
                exit 1
            fi
            chmod --reference="$settings" -- "$temporary" 2>/dev/null || true
            mv -f -- "$temporary" "$settings"
        else
            ln -- "$temporary" "$settings"
            rm -f -- "$temporary"
        fi
        echo "Application language saved for the initiating user; other settings preserved."
    ) 2>"$work/error.txt"
    status=$?
    set -e
    raced=1
    if [ "$status" = 0 ] || [ "$status" = 42 ]; then
        exit 0
    fi
    if [ "$attempt" -ge 8 ]; then
        error=$(cat "$work/error.txt" 2>/dev/null) || error=
        die "${error:-Application language could not be saved.}"
    fi
    attempt=$((attempt + 1))
    sleep 0.25
done
