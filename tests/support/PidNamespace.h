#pragma once

#include "TestFiles.h"

#include <QDir>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace tarsilon::test {

namespace detail {

// "unshare -pf --mount-proc" as root, with "-r" (a user namespace of its own) otherwise; empty with the
// reason in *whyNot where this machine gives the tests no pid namespace.
inline QStringList pidNamespacePrefix(QString* whyNot)
{
    static QString reason;
    static const QStringList prefix = [] {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) {
            reason = QStringLiteral("unshare (util-linux) is not installed");
            return QStringList();
        }
        QStringList candidate{unshare};
        if (::geteuid() != 0)
            candidate << QStringLiteral("-r");
        candidate << QStringLiteral("-pf") << QStringLiteral("--mount-proc");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(candidate.first(), candidate.mid(1) + QStringList{QStringLiteral("/bin/true")});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            reason = QStringLiteral("this machine gives no pid namespace to %1 (%2): %3")
                         .arg(::geteuid() == 0 ? QStringLiteral("root") : QStringLiteral("a user without user namespaces"),
                              candidate.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed());
            return QStringList();
        }
        return candidate;
    }();
    if (whyNot)
        *whyNot = reason;
    return prefix;
}

} // namespace detail

// Why this machine gives the tests no pid namespace; empty when it does.
inline QString pidNamespaceMissing()
{
    QString whyNot;
    detail::pidNamespacePrefix(&whyNot);
    return whyNot;
}

// The command that runs `command` (a program and its arguments) in a pid namespace of its own with its own
// /proc, as a container does: its processes see no process outside it. The namespace's first process runs
// `command` with standard input from /dev/null and its output on standard error, then prints the command's
// exit status on standard output and keeps the namespace, with whatever the command left running in it,
// until its standard input ends (close the process's write channel). Empty, with the reason in *whyNot,
// where this machine gives no pid namespace (a test skips then).
inline QStringList inPidNamespace(const QStringList& command, QString* whyNot)
{
    const QStringList prefix = detail::pidNamespacePrefix(whyNot);
    if (prefix.isEmpty())
        return {};
    return prefix + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                QStringLiteral("\"$@\" </dev/null >&2; echo \"$?\"; while read -r _; do :; done"),
                                QStringLiteral("sh")}
        + command;
}

// The command that runs `command` itself as the first process of a pid namespace of its own with its own
// /proc, as a container's entry point does: once it ends, the kernel ends every other process of the
// namespace. Empty, with the reason in *whyNot, where this machine gives no pid namespace.
inline QStringList asPidNamespaceFirstProcess(const QStringList& command, QString* whyNot)
{
    const QStringList prefix = detail::pidNamespacePrefix(whyNot);
    return prefix.isEmpty() ? QStringList() : prefix + command;
}

// The children of process `pid`, of all its threads.
inline QList<pid_t> childrenOf(qint64 pid)
{
    QList<pid_t> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& child : readFile(tasks.filePath(task + QStringLiteral("/children"))).split(' '))
            if (!child.trimmed().isEmpty())
                children << pid_t(child.trimmed().toInt());
    return children;
}

// True when a child of process `pid` runs the program named `name` (its command name, /proc/<pid>/comm).
inline bool hasChildRunning(qint64 pid, const QByteArray& name)
{
    for (const pid_t child : childrenOf(pid))
        if (readFile(QStringLiteral("/proc/%1/comm").arg(child)).trimmed() == name)
            return true;
    return false;
}

} // namespace tarsilon::test
