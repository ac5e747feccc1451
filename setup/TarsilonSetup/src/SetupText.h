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

// `path` with native separators and a zero-width space after each character, for a word-wrapped message
// label: a folder name of one long run then wraps where the line ends instead of running past the label's
// edge. For display only: logs and comparisons take the path itself.
inline QString wrappableDisplayPath(const QString& path)
{
    const QString shown = native(path);
    QString out;
    out.reserve(shown.size() * 2);
    for (int i = 0; i < shown.size(); ++i) {
        out += shown.at(i);
        if (shown.at(i).isHighSurrogate() && i + 1 < shown.size())
            out += shown.at(++i);
        out += QChar(0x200B);
    }
    return out;
}
