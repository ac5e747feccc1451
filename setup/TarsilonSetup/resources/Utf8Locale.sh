# The window locale and text of xmessage, shared by the runner cleanup script and the package stub (the build
# puts this text in place of the line that sources it).

# The caller's UTF-8 locale when this system has it, else C.UTF-8, which every system has: xmessage reads
# its text in the locale's encoding and draws an empty window in a locale that is not installed. "locale -a"
# spells the codeset "utf8"; where the program is missing, no locale counts as installed.
utf8_locale() {
    installed=$(locale -a 2>/dev/null) || installed=
    for value in "${LC_ALL:-}" "${LC_CTYPE:-}" "${LANG:-}"; do
        case $value in
            *.UTF-8 | *.utf8 | *.UTF8 | *.utf-8) ;;
            *) continue ;;
        esac
        name=${value%%.*}.utf8
        case $value in
            *@*) name=$name@${value#*@} ;;
        esac
        case "
$installed
" in
            *"
$name
"* | *"
$value
"*)
                printf '%s' "$value"
                return
                ;;
        esac
    done
    printf 'C.UTF-8'
}

# True when the caller names a UTF-8 locale that this system does not have (the window then speaks English).
caller_locale_missing() {
    for value in "${LC_ALL:-}" "${LC_CTYPE:-}" "${LANG:-}"; do
        case $value in
            *.UTF-8 | *.utf8 | *.UTF8 | *.utf-8)
                [ "$(utf8_locale)" != "$value" ]
                return
                ;;
        esac
    done
    return 1
}

# $1 with each byte that is not part of a UTF-8 character replaced by U+FFFD: xmessage draws an empty window
# for a text that is not UTF-8 (a folder name in Latin-1, say), and the rest of the text must stay readable.
# A cut or overlong sequence, a surrogate or a code point above U+10FFFF counts as not UTF-8. Only od and
# shell built-ins; the bytes are written back as octal escapes, so that no byte is taken for a format.
utf8_text() {
    bytes=$(printf '%s' "$1" | od -An -v -tu1) || bytes=
    replacement='\357\277\275'
    out=
    held=
    need=0
    low=128
    high=191
    for byte in $bytes; do
        code=\\$((byte / 64))$((byte / 8 % 8))$((byte % 8))
        if [ "$need" -gt 0 ]; then
            if [ "$byte" -ge "$low" ] && [ "$byte" -le "$high" ]; then
                held=$held$code
                need=$((need - 1))
                low=128
                high=191
                [ "$need" -gt 0 ] || out=$out$held
                continue
            fi
            # The sequence broke off: one replacement for it, then this byte on its own.
            out=$out$replacement
            need=0
            low=128
            high=191
        fi
        held=$code
        if [ "$byte" -lt 128 ]; then
            out=$out$code
        elif [ "$byte" -ge 194 ] && [ "$byte" -le 223 ]; then
            need=1
        elif [ "$byte" -eq 224 ]; then
            need=2 low=160
        elif [ "$byte" -eq 237 ]; then
            need=2 high=159
        elif [ "$byte" -ge 225 ] && [ "$byte" -le 239 ]; then
            need=2
        elif [ "$byte" -eq 240 ]; then
            need=3 low=144
        elif [ "$byte" -ge 241 ] && [ "$byte" -le 243 ]; then
            need=3
        elif [ "$byte" -eq 244 ]; then
            need=3 high=143
        else
            out=$out$replacement
        fi
    done
    [ "$need" -eq 0 ] || out=$out$replacement
    # shellcheck disable=SC2059
    printf "$out"
}
