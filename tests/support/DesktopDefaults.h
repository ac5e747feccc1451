#pragma once

// What the desktop opens a file with, by GIO's own rules: "gio mime" and "gio info" run in an environment
// whose XDG folders point at the data and configuration to ask.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tarsilon::test {

inline bool gioAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty();
}

// `base` without a desktop session (no desktop-specific defaults) and with English messages.
inline QProcessEnvironment desktopQueryEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment())
{
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        base.remove(QLatin1String(name));
    base.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return base;
}

inline QString gioOutput(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess gio;
    gio.setProcessEnvironment(environment);
    gio.start(QStringLiteral("gio"), arguments);
    if (!gio.waitForFinished(60000))
        gio.kill();
    return QString::fromUtf8(gio.readAllStandardOutput());
}

// The desktop id of the default application of `contentType` ("gio mime"); empty when there is none.
inline QString gioDefaultApplication(const QString& contentType, const QProcessEnvironment& environment)
{
    static const QRegularExpression named(QStringLiteral("^Default application for .*: (\\S+\\.desktop)$"),
                                          QRegularExpression::MultilineOption);
    return named.match(gioOutput({QStringLiteral("mime"), contentType}, environment)).captured(1);
}

// The content type GIO detects for the file `path`.
inline QString gioContentType(const QString& path, const QProcessEnvironment& environment)
{
    static const QRegularExpression type(QStringLiteral("standard::content-type: (\\S+)"));
    return type.match(gioOutput({QStringLiteral("info"), QStringLiteral("--attributes=standard::content-type"), path}, environment))
        .captured(1);
}

} // namespace tarsilon::test
