// The uninstaller: the installed copy hands its work to a temporary "_unins.tmp" child and ends.
#include "BackendSupport.h"

#include <os/ConfinedPath.h>
#include <os/KnownFolders.h>
#include <os/RegistryStore.h>
#include <os/TemporaryBase.h>
#include <os/TreeRemoval.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace setupbackend {

namespace {

using tarsilon::os::ConfinedPath;
using tarsilon::os::KnownFolders;
using tarsilon::os::RegistryStore;
using tarsilon::os::TemporaryBase;
using tarsilon::os::TreeRemoval;

// The line for a mount point the data removal keeps; the setup program reads the path and the error.
QString keptMountPoint(const QString& path)
{
    return QStringLiteral("Kept mount point: %1 (error %2)").arg(path, QString::number(EXDEV));
}

// A data folder the uninstall may delete: absolute, inside the user's home, named like the product's
// data folder, and no link on the way. 0 when it may; otherwise the errno to report, with the reason,
// or EXDEV when the folder is itself a mount point (another device, or a bind mount): it is kept.
int dataRootRefusal(const QString& path, const QString& folderName, QString* reason)
{
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(KnownFolders::home());
    if (!QDir::isAbsolutePath(path) || folderName.isEmpty() || home.isEmpty() || home == QLatin1String("/")
        || !clean.startsWith(home + QLatin1Char('/')) || QFileInfo(clean).fileName() != folderName) {
        *reason = QStringLiteral("not a product data folder in the user's home");
        return EPERM;
    }
    if (!hasNoLinks(clean)) {
        *reason = QStringLiteral("a symbolic link is on the way");
        return ELOOP;
    }
    if (TreeRemoval::inspect(clean).isMountPoint)
        return EXDEV;
    return 0;
}

// Removes this user's data folder; a mount point in it (or the folder itself one) is kept and reported,
// and every failure is reported while the rest goes.
QStringList removeDataRoot(const QString& root, const QString& folderName)
{
    QString reason;
    const int refused = dataRootRefusal(root, folderName, &reason);
    if (refused == EXDEV)
        return {keptMountPoint(QDir::cleanPath(root))};
    if (refused != 0)
        return {QStringLiteral("Cannot delete %1 (error %2): %3").arg(root, QString::number(refused), reason)};
    const TreeRemoval::Report removal = TreeRemoval::removeTreeKeepingMounts(QDir::cleanPath(root));
    QStringList failures;
    for (const QString& kept : removal.keptMountPoints)
        failures.append(keptMountPoint(kept));
    for (const TreeRemoval::Result& failure : removal.failures)
        failures.append(QStringLiteral("Cannot delete %1 (error %2): %3").arg(failure.path, QString::number(failure.errorNumber), failure.errorText));
    return failures;
}

// The folders the backend writes launchers to: the desktop and the menu's applications folder.
bool isLauncherPlace(const QString& path)
{
    const QString folder = QFileInfo(path).path();
    for (const QString& place : {KnownFolders::desktop(), KnownFolders::sharedDataRoot() + QStringLiteral("/applications")}) {
        if (!place.isEmpty() && QDir::cleanPath(place) == folder)
            return true;
    }
    return false;
}

// Removes every empty folder below `root` and `root` itself when it ends up empty; links and mount points
// are neither entered nor removed.
bool removeEmptyFolders(const QString& root)
{
    const QDir::Filters folders = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QFileInfo& child : QDir(root).entryInfoList(folders)) {
        if (TreeRemoval::inspect(child.filePath()).isDirectory)
            removeEmptyFolders(child.filePath());
    }
    return QDir().rmdir(root) || !QFileInfo::exists(root);
}

// The shared libraries this process loaded from its own folder: the worker copy needs them beside it
// (its run path is its own folder).
QStringList ownLibraries(const QString& selfPath)
{
    const QString folder = QFileInfo(selfPath).absolutePath() + QLatin1Char('/');
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList libraries;
    if (!maps.open(QIODevice::ReadOnly))
        return libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QFile::decodeName(line.mid(slash));
        if (path.startsWith(folder) && !path.mid(folder.size()).contains(QLatin1Char('/'))
            && QFileInfo(path).fileName().startsWith(QLatin1String("lib")) && !libraries.contains(path))
            libraries << path;
    }
    return libraries;
}

// Copies this program as the worker, with its libraries, into a new private folder below `base` and starts
// it with `storage` (its first item becomes the worker's path). False with the reason when the folder
// cannot be made or written, or the worker cannot start there (a noexec mount); the folder is gone then.
bool startWorker(const QString& base, const QString& selfPath, const QStringList& libraries,
                 std::vector<QByteArray>* storage, QString* why)
{
    QByteArray folder = QFile::encodeName(base + QStringLiteral("/tarsilon-unins-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        *why = QStringLiteral("the worker's folder cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QString dir = QFile::decodeName(folder);
    const auto discard = [&dir, why](const QString& reason) {
        (void)TreeRemoval::removeTree(dir);
        *why = reason;
        return false;
    };
    const QString worker = dir + QLatin1Char('/') + QLatin1String(kWorkerName);
    QStringList copies{selfPath};
    copies << libraries;
    for (const QString& source : copies) {
        QFile file(source);
        const QString target = source == selfPath ? worker : dir + QLatin1Char('/') + QFileInfo(source).fileName();
        if (!file.copy(target))
            return discard(QStringLiteral("the worker cannot be copied there (%1)").arg(file.errorString()));
    }
    if (!QFile::setPermissions(worker, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return discard(QStringLiteral("the worker cannot be made executable there"));
    storage->front() = QFile::encodeName(worker);
    std::vector<char*> argv;
    for (QByteArray& item : *storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.front(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0)
        return discard(QStringLiteral("programs may not run here (%1)").arg(QString::fromLocal8Bit(std::strerror(spawned))));
    return true;
}

} // namespace

int runUninstallLauncher(const QStringList& arguments, const QString& selfPath)
{
    const Faults faults = Faults::fromEnvironment();
    std::vector<QByteArray> storage{QByteArray()};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    storage.push_back(QStringLiteral("/TARSILON_UNINSTALL_DIR=%1").arg(QFileInfo(selfPath).absolutePath()).toLocal8Bit());
    const QStringList libraries = ownLibraries(selfPath);
    // The setup's temporary base where programs may run, outside the installation, with room for the copy;
    // a base where the worker still cannot start is passed over for the next.
    TemporaryBase::Request request;
    request.use = TemporaryBase::Use::Programs;
    request.outside = QFileInfo(selfPath).absolutePath();
    for (const QString& file : QStringList{selfPath} + libraries)
        request.neededBytes += QFileInfo(file).size();
    TemporaryBase::Choice base = TemporaryBase::choose(request);
    while (base.ok() && !request.refusedByCaller.contains(base.path)) {
        // The worker removes a fallback made for it once it leaves the base empty.
        std::vector<QByteArray> attempt = storage;
        if (!base.made.isEmpty())
            attempt.push_back(QStringLiteral("/TARSILON_WORKER_BASE_MADE=%1").arg(base.made.first()).toLocal8Bit());
        QString why;
        if (startWorker(base.path, selfPath, libraries, &attempt, &why))
            // The worker carries on alone; the launcher's own code is 0 unless a test asks otherwise.
            return faults.launcherExitCode >= 0 ? faults.launcherExitCode : 0;
        TemporaryBase::releaseMade(base.path, base.made.value(0));
        request.refusedByCaller.insert(base.path, why);
        base = TemporaryBase::choose(request);
    }
    Report report(CommandLine(arguments), QStringLiteral("uninstall"), faults);
    report.action(QStringLiteral("remove"), QStringLiteral("failed"),
                  QStringLiteral("The uninstall worker cannot start: %1").arg(base.refusals.join(QLatin1String("; "))));
    report.writeResult(QStringLiteral("failed"),
                       QStringLiteral("The uninstaller found no folder from which its worker may run. TMPDIR chooses "
                                      "the first one: set it to a folder of your own where programs may run, then "
                                      "uninstall again."));
    report.log(QStringLiteral("Log closed."));
    return kExitFailed;
}

int runUninstallWorker(const CommandLine& commandLine, const QString& selfPath)
{
    const Faults faults = Faults::fromEnvironment();
    Report report(commandLine, QStringLiteral("uninstall"), faults);
    auto leave = [&](int code) {
        // The worker's copy, the libraries beside it and its private folder go with it.
        const QDir own = QFileInfo(selfPath).dir();
        for (const QString& library : own.entryList({QStringLiteral("lib*.so*")}, QDir::Files))
            QFile::remove(own.filePath(library));
        QFile::remove(selfPath);
        QDir().rmdir(own.absolutePath());
        TemporaryBase::releaseMade(QFileInfo(own.absolutePath()).path(),
                                   commandLine.value(QStringLiteral("/TARSILON_WORKER_BASE_MADE")));
        return faults.exitCode >= 0 ? faults.exitCode : code;
    };
    report.log(QStringLiteral("Uninstall worker: %1").arg(selfPath));
    report.logCloseSwitches(commandLine);
    const QString dir = QDir::cleanPath(commandLine.value(QStringLiteral("/TARSILON_UNINSTALL_DIR")));
    InstallRecord record;
    QString recordError;
    if (!InstallRecord::read(QDir(dir).filePath(QLatin1String(kUninstallerData)), &record, &recordError)
        || record.json.value(QStringLiteral("installDir")).toString() != dir) {
        if (recordError.isEmpty())
            recordError = QStringLiteral("The uninstall record in %1 is for another folder").arg(dir);
        report.action(QStringLiteral("remove"), QStringLiteral("failed"), recordError);
        report.writeResult(QStringLiteral("failed"), QStringLiteral("The uninstall record is missing or not trusted."));
        return leave(kExitFailed);
    }
    const QJsonObject& json = record.json;
    report.progress(QStringLiteral("close"), QStringLiteral("completed"), 5);

    if (faults.hang) {
        while (!report.cancelRequested())
            QThread::msleep(50);
    }
    if (json.value(QStringLiteral("contextMenu")).toBool()) {
        const QString script = QDir(dir).filePath(QStringLiteral("SystemIntegration/UnregisterWin11ContextMenu.sh"));
        // Only the installed script: never one reached through a link.
        if (hasNoLinks(script) && QFileInfo(script).isFile()) {
            const int code = QProcess::execute(QStringLiteral("/bin/sh"), {script, dir, commandLine.value(QStringLiteral("/LOG"))});
            report.action(QStringLiteral("contextmenu_unregister"), code == 0 ? QStringLiteral("completed") : QStringLiteral("failed"),
                          code == 0 ? QString() : QStringLiteral("UnregisterWin11ContextMenu.sh ended with %1").arg(code), 10);
        }
    }

    QStringList failures;
    const QJsonArray files = json.value(QStringLiteral("files")).toArray();
    int done = 0;
    for (const QJsonValue& value : files) {
        if (report.cancelRequested()) {
            report.action(QStringLiteral("remove"), QStringLiteral("cancelled"), QStringLiteral("Cancelled by the user"));
            report.writeResult(QStringLiteral("cancelled"), QStringLiteral("The operation was cancelled."));
            return leave(kExitCancelled);
        }
        const QString path = value.toString();
        if (!isSafeRelative(path))
            continue;
        // Walked from the install folder down: a link on the way is refused, never entered.
        const ConfinedPath::Failure removed = ConfinedPath::removeFile(dir, path);
        if (!removed.ok())
            failures.append(QStringLiteral("Cannot delete %1 (error %2): %3")
                                .arg(QDir(dir).filePath(path), QString::number(removed.errorNumber), refusal(removed)));
        ConfinedPath::removeEmptyFolders(dir, parentOf(path));
        ++done;
        report.progress(QStringLiteral("remove"), QStringLiteral("running"), 10 + 60 * done / qMax(1, files.size()));
    }
    const QString removeStatus = report.action(QStringLiteral("remove"),
                                               failures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"),
                                               failures.join(QLatin1String("; ")), 70);

    QString error;
    const RegistryStore::Hive hive = json.value(QStringLiteral("machine")).toBool() ? RegistryStore::Hive::LocalMachine
                                                                                  : RegistryStore::Hive::CurrentUser;
    const bool unregistered =
        RegistryStore(hive).removeKey(uninstallKey(json.value(QStringLiteral("uninstallRegKeyName")).toString()), &error)
        && RegistryStore(RegistryStore::Hive::CurrentUser)
               .removeKey(updaterKey(json.value(QStringLiteral("publisher")).toString(),
                                     json.value(QStringLiteral("exeName")).toString()),
                          &error);
    report.action(QStringLiteral("uninstall_registry"), unregistered ? QStringLiteral("completed") : QStringLiteral("failed"), error, 75);

    QStringList entryFailures;
    for (const QJsonValue& value : json.value(QStringLiteral("entries")).toArray()) {
        // Only the launchers this backend writes: ".desktop" files directly in the desktop or menu folder.
        const QString path = QDir::cleanPath(value.toString());
        if (!QDir::isAbsolutePath(path) || !path.endsWith(QLatin1String(".desktop")))
            continue;
        if (!isLauncherPlace(path)) {
            entryFailures.append(QStringLiteral("Cannot remove shortcut: %1 (error %2): outside the desktop and applications folders")
                                     .arg(path, QString::number(EPERM)));
            continue;
        }
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            entryFailures.append(QStringLiteral("Cannot remove shortcut: %1 (error %2)").arg(path, QString::number(errno)));
    }
    report.action(QStringLiteral("desktop_shortcut_remove"),
                  entryFailures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"),
                  entryFailures.join(QLatin1String("; ")), 80);

    // The record folder follows from the product, never from a path in the record.
    const QString productKey = json.value(QStringLiteral("productKey")).toString();
    const QString stateFolder = isSafeRelative(productKey) ? stateDirectory(productKey) : QString();
    QStringList stateFailures;
    for (const char* name : {"install_state.json", "install_state.pending.json", "last_operation.json"}) {
        const QString path = stateFolder + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            stateFailures.append(QStringLiteral("Cannot delete %1 (error %2)").arg(path, QString::number(errno)));
    }
    if (!stateFolder.isEmpty() && QDir().rmdir(stateFolder))
        QDir().rmdir(QFileInfo(stateFolder).path());
    report.action(QStringLiteral("installer_state"), stateFailures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"),
                  stateFailures.join(QLatin1String("; ")), 85);

    if (commandLine.flag(QStringLiteral("/TARSILON_DELETE_MACHINE_DATA"))) {
        const QString root = commandLine.value(QStringLiteral("/TARSILON_USER_DATA_ROOT"));
        const QStringList dataFailures = removeDataRoot(root, json.value(QStringLiteral("userDataFolderName")).toString());
        report.action(QStringLiteral("machine_data"), dataFailures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"),
                      dataFailures.join(QLatin1String("; ")), 90);
    }
    if (commandLine.flag(QStringLiteral("/TARSILON_DELETE_ALL_USERS_DATA")))
        report.action(QStringLiteral("all_users_data"), QStringLiteral("skipped"),
                      QStringLiteral("Other accounts' data is left to those accounts."), 92);

    QFile::remove(QDir(dir).filePath(QLatin1String(kUninstallerData)));
    QFile::remove(QDir(dir).filePath(QLatin1String(kUninstallerName)));
    const bool dirRemoved = removeEmptyFolders(dir);
    report.action(QStringLiteral("install_dir_cleanup"), dirRemoved ? QStringLiteral("completed") : QStringLiteral("warning"),
                  dirRemoved ? QString() : QStringLiteral("Files remain in %1").arg(dir), 98);

    const bool failed = report.hasStatus(QStringLiteral("failed")) || report.hasStatus(QStringLiteral("cancelled"));
    const bool clean = !failed && !report.hasStatus(QStringLiteral("warning"));
    report.writeResult(removeStatus != QLatin1String("completed") ? QStringLiteral("failed")
                                                                  : clean ? QStringLiteral("succeeded")
                                                                          : QStringLiteral("completed_with_warnings"),
                       {});
    report.log(QStringLiteral("Log closed."));
    return leave(removeStatus == QLatin1String("completed") ? 0 : kExitFailed);
}

} // namespace setupbackend
