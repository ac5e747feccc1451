#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <algorithm>

// Every user text of the setup program is a literal looked up in the translation context
// "InstallerWizard"; the installed setup translator turns it into the chosen language.
inline QString setupText(const char* source)
{
    return QCoreApplication::translate("InstallerWizard", source);
}

// Sets *error (when given) to `message` and returns false.
inline bool setupFail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// `path` with the platform's separators, as the user and the logs see it.
inline QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// True when the texts are equal after trimming, ignoring case.
inline bool sameText(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A progress value limited to 0..100.
inline int clampPercent(int value)
{
    return std::clamp(value, 0, 100);
}
