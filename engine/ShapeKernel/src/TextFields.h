#pragma once
// Byte-level helpers of the LIN and PAT text parsers: C-locale blanks, trimming and number
// reading, whatever locale the process has set. Library-internal.

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>

namespace mervik::geometry::text {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

inline locale_t classicLocale()
{
    static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// A finite number read by strtod in the C locale from the field's start, with only white space
// after it. `value` is written only on success.
inline bool parseNumber(std::string_view field, double& value)
{
    if (field.empty())
        return false;
    const std::string buffer(field); // strtod needs the terminating zero
    char* end = nullptr;
    const double v = ::strtod_l(buffer.c_str(), &end, classicLocale());
    const std::size_t used = std::size_t(end - buffer.c_str());
    if (used == 0)
        return false;
    for (std::size_t i = used; i < buffer.size(); ++i)
        if (!isSpace(buffer[i]))
            return false;
    if (!std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace mervik::geometry::text
