/*
 * Works out the user's preferred interface languages from the locale environment. The message
 * locale is the first non-blank value of LC_ALL, LC_MESSAGES or LANG. When that locale is not
 * plain C or POSIX, the LANGUAGE entries come first and the locale's own name follows, each cut
 * down to a hyphenated tag.
 */
#include "os/UiLanguages.h"

#include <QLocale>

namespace tarsilon::os {

namespace {

QString messageLocale()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// Cuts "@modifier" first and then ".encoding", and turns underscores into hyphens: "zh_CN.UTF-8@x"
// becomes "zh-CN".
QString languageName(QString locale)
{
    const int modifier = locale.indexOf(QLatin1Char('@'));
    if (modifier >= 0)
        locale.truncate(modifier);
    const int encoding = locale.indexOf(QLatin1Char('.'));
    if (encoding >= 0)
        locale.truncate(encoding);
    locale.replace(QLatin1Char('_'), QLatin1Char('-'));
    return locale.trimmed();
}

} // namespace

QStringList UiLanguages::preferred()
{
    QStringList result;
    const QString locale = messageLocale();
    // An unset, C, POSIX or "C.*" locale skips LANGUAGE entirely and yields an empty list.
    const bool plain = locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX")
        || locale.startsWith(QLatin1String("C."));
    if (!plain) {
        const QStringList list = qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& entry : list) {
            const QString name = languageName(entry);
            if (!name.isEmpty())
                result << name;
        }
        const QString name = languageName(locale);
        // The locale's name goes last, and only when LANGUAGE did not already list it.
        if (!name.isEmpty() && !result.contains(name))
            result << name;
    }
    return result;
}

bool UiLanguages::userDefaultIsChinese()
{
    return QLocale::system().language() == QLocale::Chinese;
}

} // namespace tarsilon::os
