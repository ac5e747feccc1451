#pragma once

#include <QStringList>

namespace tarsilon::os {

// The user's interface languages, most preferred first.
class UiLanguages
{
public:
    // Language names such as "zh-CN" or "en": $LANGUAGE (a colon-separated list) when the message
    // locale is not C/POSIX, then the message locale ($LC_ALL, else $LC_MESSAGES, else $LANG) without
    // its encoding and modifier. Empty when nothing is set.
    static QStringList preferred();
    // Whether the system locale's language is Chinese (the user's default interface language).
    static bool userDefaultIsChinese();
};

} // namespace tarsilon::os
