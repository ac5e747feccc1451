/*
 * Runs the updater step: reads five positional arguments, asks the viewers registered for the
 * install folder to close, and ends the listed processes that run from that folder and started
 * before the updater. It then runs the package with the folder as APPDIR, waits for it, and starts
 * the viewer again unelevated from the folder stored under the organisation and product key. The
 * steps run strictly in that order, and failures along the way are only reported on stderr.
 * runUpdater returns 1 only for too few arguments and 0 otherwise, including an invalid product
 * name.
 */
#include "UpdaterRun.h"

#include "TarsilonInstanceRegistry.h"
#include "TarsilonSoloLinkClient.h"
#include "os/Elevation.h"
#include "os/RegistryStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace tarsilon::updater {

namespace {

void report(const QString& text)
{
    // Flushing right away keeps these lines in order with the installer's output, which is
    // forwarded to the same streams.
    std::fprintf(stderr, "[Updater] %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool isUnder(const QString& path, const QString& folder)
{
    // The root folder holds everything: it is never an application folder.
    if (path.isEmpty() || folder.isEmpty() || folder == QLatin1String("/") || !path.startsWith(folder))
        return false;
    // The boundary check keeps sibling folders out. With folder "/opt/app", "/opt/app/bin/x" and
    // "/opt/app" itself match, but "/opt/app2/x" does not, because the character after the prefix
    // is '2'.
    return path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/');
}

// Asks every viewer registered for the folder to close ("maintenance.shutdown", reason "upgrade"). A viewer
// that answers "blocked" is asked again until it accepts or the blocked wait is over.
void askViewersToClose(const UpdaterArguments& args, const QString& applicationDir, const UpdaterTimings& timings)
{
    const TarsilonInstanceRegistry registry(args.productName);
    QString error;
    QList<TarsilonInstanceInfo> pending = registry.readInstancesForInstallDir(applicationDir, error);
    // A registry error is only reported; the loop still works through whatever list was returned.
    if (!error.isEmpty())
        report(QStringLiteral("instance registry unreadable: %1").arg(error));
    const TarsilonSoloLinkClient client;
    // The deadline starts once, before the first round, so it bounds all retries together.
    const QDeadlineTimer blockedDeadline(timings.shutdownBlockedMs);
    while (!pending.isEmpty()) {
        QList<TarsilonInstanceInfo> blocked;
        // Only viewers answering "blocked" are asked again; silent or refusing viewers are
        // reported once and dropped.
        for (const TarsilonInstanceInfo& instance : qAsConst(pending)) {
            TarsilonSoloLinkResponse response;
            if (!client.sendMaintenanceShutdown(instance.serverName, QStringLiteral("upgrade"),
                                                timings.shutdownRequestMs, response, error)) {
                report(QStringLiteral("viewer %1 did not answer: %2").arg(instance.processId).arg(error));
            } else if (response.status == QLatin1String("blocked")) {
                blocked.append(instance);
            } else if (!response.getAccepted()) {
                report(QStringLiteral("viewer %1 answered %2").arg(instance.processId).arg(response.status));
            }
        }
        pending = blocked;
        if (pending.isEmpty())
            break;
        // The loop stops rather than sleep past the deadline when less than one retry interval is
        // left.
        if (blockedDeadline.remainingTime() < timings.shutdownRetryMs) {
            report(QStringLiteral("%1 viewer(s) still busy; ending them").arg(pending.size()));
            break;
        }
        QThread::msleep(quint64(timings.shutdownRetryMs));
    }
}

// Whether `process` was created before `updater`. Start times count in clock ticks (10 ms); within one
// tick the lower pid started first: the kernel hands pids out in increasing order until the range wraps.
bool startedBefore(const os::ProcessEntry& process, const os::ProcessEntry& updater)
{
    if (process.startTicks != updater.startTicks)
        return process.startTicks < updater.startTicks;
    return process.pid < updater.pid;
}

void runPackage(const UpdaterArguments& args, const QString& installDir)
{
    const QFileInfo package(args.packagePath);
    // A missing or non-executable package skips the install, but runUpdater still restarts the
    // viewer afterwards.
    if (!package.isFile() || !package.isExecutable()) {
        report(QStringLiteral("package is not an executable file: %1").arg(args.packagePath));
        return;
    }
    QProcess installer;
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    installer.start(package.absoluteFilePath(), {QStringLiteral("APPDIR=") + installDir});
    // -1 waits without a time limit both for the start and for the end; the installer's exit code
    // is not looked at.
    if (!installer.waitForStarted(-1)) {
        report(QStringLiteral("package did not start: %1").arg(installer.errorString()));
        return;
    }
    installer.waitForFinished(-1);
}

void restartViewer(const UpdaterArguments& args)
{
    const QString key = QStringLiteral("Software\\%1\\%2").arg(args.organizationName, args.productName);
    const QString folder = os::RegistryStore(os::RegistryStore::Hive::CurrentUser).stringValue(key, QStringLiteral("Path"));
    // With no stored Path value there is nothing to start.
    if (folder.isEmpty())
        return;
    const QString program = QDir(folder).filePath(args.productName);
    QString error;
    if (!os::Elevation::startDetachedUnelevated(program, {}, &error))
        report(QStringLiteral("viewer not restarted: %1").arg(error));
}

} // namespace

QList<qint64> parseProcessIds(const QString& list)
{
    QList<qint64> ids;
    // Empty items, non-numbers and ids of zero or below are dropped without notice; "12,,0,-3,x,7"
    // gives [12, 7].
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong id = part.toLongLong(&ok, 10);
        if (ok && id > 0)
            ids.append(id);
    }
    return ids;
}

bool parseUpdaterArguments(const QStringList& arguments, UpdaterArguments& out)
{
    // Fewer than five arguments is a usage error; any extra arguments are ignored.
    if (arguments.size() < 5)
        return false;
    out.productName = arguments.at(0);
    out.organizationName = arguments.at(1);
    out.packagePath = arguments.at(2);
    out.applicationFilePath = arguments.at(3);
    out.processIds = parseProcessIds(arguments.at(4));
    return true;
}

QString installFolderOf(const QString& applicationFilePath)
{
    // Gives the cleaned folder holding the file: "/opt/app/./bin/../viewer" yields "/opt/app".
    return QDir::cleanPath(QFileInfo(applicationFilePath).absolutePath());
}

QList<os::ProcessEntry> selectProcesses(const QList<qint64>& pids, const QString& applicationDir,
                                        const os::ProcessEntry& updater)
{
    QList<os::ProcessEntry> selected;
    const QString folder = QDir::cleanPath(applicationDir);
    for (const qint64 pid : pids) {
        os::ProcessEntry entry;
        // The updater never selects itself, nor pids it cannot read or that are no longer running.
        if (pid == updater.pid || !os::ProcessTable::read(pid, entry) || !entry.running)
            continue;
        // A pid with an unknown start time, or whose process started after the updater, may belong
        // to a newer process that reused the number, so it is left alone.
        if (!isUnder(entry.executablePath, folder) || entry.startTicks == 0 || !startedBefore(entry, updater))
            continue;
        selected.append(entry);
    }
    return selected;
}

int runUpdater(const QStringList& arguments, const UpdaterTimings& timings)
{
    UpdaterArguments args;
    if (!parseUpdaterArguments(arguments, args)) {
        report(QStringLiteral("usage: Updater <product> <organisation> <package> <application> <pid,pid,...>"));
        return 1;
    }
    os::ProcessEntry self;
    // Only the pid and start ticks are filled; they are all that selectProcesses and startedBefore
    // compare.
    self.pid = os::ProcessTable::currentPid();
    self.startTicks = os::ProcessTable::startTicks(self.pid);
    const QString applicationDir = installFolderOf(args.applicationFilePath);
    // The name becomes part of the registry key and the file name joined to the install folder, so
    // "/", "." and ".." are refused before anything is touched.
    if (args.productName.isEmpty() || args.productName.contains(QLatin1Char('/')) || args.productName == QLatin1String(".")
        || args.productName == QLatin1String("..")) {
        report(QStringLiteral("invalid product name: %1").arg(args.productName));
        return 0;
    }

    askViewersToClose(args, applicationDir, timings);

    // The listed processes first get the chance to end by themselves (the calling viewer quits after
    // the start), then SIGTERM, then SIGKILL.
    const QList<os::ProcessEntry> listed = selectProcesses(args.processIds, applicationDir, self);
    // waitForEnd returns the entries still running after ownEndMs, and endProcesses returns those
    // that survive its grace period.
    const QList<os::ProcessEntry> remaining = os::ProcessTable::waitForEnd(listed, timings.ownEndMs);
    const QList<os::ProcessEntry> survivors = os::ProcessTable::endProcesses(remaining, timings.terminateGraceMs);
    for (const os::ProcessEntry& process : survivors)
        report(QStringLiteral("process %1 could not be ended").arg(process.pid));

    // The package runs even when some processes could not be ended.
    runPackage(args, applicationDir);
    restartViewer(args);
    return 0;
}

} // namespace tarsilon::updater
