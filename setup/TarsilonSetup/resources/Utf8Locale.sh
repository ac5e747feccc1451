# The window locale of xmessage, shared by the runner cleanup script and the package stub (the build puts
# this text in place of the line that sources it).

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
