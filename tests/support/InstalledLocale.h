#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarsilon::test {

// An installed UTF-8 locale other than C as callers spell it ("de_DE.UTF-8"), from `localeProgram -a`;
// "C.UTF-8" where the machine has no other, empty when the listing does not finish.
inline QString installedUtf8Locale(const QString& localeProgram)
{
    QProcess list;
    list.start(localeProgram, {QStringLiteral("-a")});
    if (!list.waitForFinished(30000))
        return QString();
    for (const QString& name : QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (name.endsWith(QLatin1String(".utf8")) && !name.startsWith(QLatin1String("C.")))
            return name.chopped(5) + QLatin1String(".UTF-8");
    }
    return QStringLiteral("C.UTF-8");
}

} // namespace tarsilon::test
