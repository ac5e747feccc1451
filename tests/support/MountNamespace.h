#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace tarsilon::test {

// One mount(8) call: its arguments, e.g. {"--bind", from, to} or {"-t", "tmpfs", "-o", "noexec", "tmpfs", at}.
using MountCall = QStringList;

namespace detail {

inline QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// "unshare -m" as root, "unshare -r -m" (a user namespace of its own) otherwise; empty with the reason in
// *whyNot when this machine cannot mount in a namespace of the test's own.
inline QStringList namespacePrefix(QString* whyNot)
{
    static QString reason;
    static const QStringList prefix = [] {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        const QString mount = QStandardPaths::findExecutable(QStringLiteral("mount"));
        if (unshare.isEmpty() || mount.isEmpty()) {
            reason = QStringLiteral("unshare or mount (util-linux) is not installed");
            return QStringList();
        }
        QStringList candidate{unshare};
        if (::geteuid() != 0)
            candidate << QStringLiteral("-r");
        candidate << QStringLiteral("-m");
        QTemporaryDir probe;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(candidate.first(), candidate.mid(1) + QStringList{mount, QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                        QStringLiteral("tmpfs"), probe.path()});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            reason = QStringLiteral("this machine gives no private mount namespace to %1 (%2): %3")
                         .arg(::geteuid() == 0 ? QStringLiteral("root") : QStringLiteral("a user without user namespaces"),
                              candidate.join(QLatin1Char(' ')),
                              QString::fromLocal8Bit(process.readAll()).trimmed());
            return QStringList();
        }
        return candidate;
    }();
    if (whyNot)
        *whyNot = reason;
    return prefix;
}

} // namespace detail

// Why this machine gives the tests no private mount namespace; empty when it does.
inline QString privateMountsMissing()
{
    QString whyNot;
    detail::namespacePrefix(&whyNot);
    return whyNot;
}

// The command that runs `command` (a program and its arguments) in a private mount namespace after the
// `mounts` have been made there; nothing outside the namespace sees them, and they end with it. Empty,
// with the reason in *whyNot, where this machine cannot give such a namespace (a test skips then).
inline QStringList withPrivateMounts(const QList<MountCall>& mounts, const QStringList& command, QString* whyNot)
{
    const QStringList prefix = detail::namespacePrefix(whyNot);
    if (prefix.isEmpty())
        return {};
    QString script = QStringLiteral("set -e\n");
    const QString mount = QStandardPaths::findExecutable(QStringLiteral("mount"));
    for (const MountCall& call : mounts) {
        script += detail::shellQuoted(mount);
        for (const QString& argument : call)
            script += QLatin1Char(' ') + detail::shellQuoted(argument);
        script += QLatin1Char('\n');
    }
    script += QStringLiteral("exec \"$@\"\n");
    return prefix + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")} + command;
}

} // namespace tarsilon::test
