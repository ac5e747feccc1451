// The uninstaller: the installed copy hands its work to a temporary "_unins.tmp" child and ends.
#include "BackendSupport.h"

#include <os/ConfinedPath.h>
#include <os/KnownFolders.h>
#include <os/RegistryStore.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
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

// A data folder the uninstall may delete: absolute, inside the user's home, named like the product's
// data folder, and no link or mount point on the way.
bool isDeletableDataRoot(const QString& path, const QString& folderName, QString* reason)
{
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(KnownFolders::home());
    if (!QDir::isAbsolutePath(path) || folderName.isEmpty() || home.isEmpty() || home == QLatin1String("/")
        || !clean.startsWith(home + QLatin1Char('/')) || QFileInfo(clean).fileName() != folderName) {
        *reason = QStringLiteral("not a product data folder in the user's home");
        return false;
    }
    if (!hasNoLinks(clean)) {
        *reason = QStringLiteral("a symbolic link is on the way");
        return false;
    }
    struct stat self{}, parent{};
    if (::lstat(QFile::encodeName(clean).constData(), &self) == 0
        && ::lstat(QFile::encodeName(QFileInfo(clean).path()).constData(), &parent) == 0 && self.st_dev != parent.st_dev) {
        *reason = QStringLiteral("a mount point");
        return false;
    }
    return true;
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

// Removes a tree without following links or crossing into other file systems.
bool removeTree(const QString& root, QStringList* failures)
{
    struct stat top{};
    if (::lstat(QFile::encodeName(root).constData(), &top) != 0)
        return true;
    QStringList folders;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && st.st_dev == top.st_dev)
            folders.prepend(path);
        else
            files.append(path);
    }
    bool ok = true;
    for (const QString& file : files) {
        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
            failures->append(QStringLiteral("Cannot delete %1 (error %2)").arg(file).arg(errno));
            ok = false;
        }
    }
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    folders.append(root);
    for (const QString& folder : folders) {
        if (::rmdir(QFile::encodeName(folder).constData()) != 0 && errno != ENOENT) {
            failures->append(QStringLiteral("Cannot delete %1 (error %2)").arg(folder).arg(errno));
            ok = false;
        }
    }
    return ok;
}

// Removes every empty folder below `root` and `root` itself when it ends up empty.
bool removeEmptyFolders(const QString& root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(it.next());
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);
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

} // namespace

int runUninstallLauncher(const QStringList& arguments, const QString& selfPath)
{
    const Faults faults = Faults::fromEnvironment();
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tarsilon-unins-XXXXXX"));
    if (!::mkdtemp(folder.data()))
        return kExitFailed;
    const QString worker = QFile::decodeName(folder) + QLatin1Char('/') + QLatin1String(kWorkerName);
    bool copied = QFile::copy(selfPath, worker) && QFile::setPermissions(worker, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    for (const QString& library : ownLibraries(selfPath))
        copied = copied && QFile::copy(library, QFile::decodeName(folder) + QLatin1Char('/') + QFileInfo(library).fileName());
    if (!copied) {
        QDir(QFile::decodeName(folder)).removeRecursively();
        return kExitFailed;
    }
    std::vector<QByteArray> storage{QFile::encodeName(worker)};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    storage.push_back(QStringLiteral("/TARSILON_UNINSTALL_DIR=%1").arg(QFileInfo(selfPath).absolutePath()).toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) {
        QDir(QFile::decodeName(folder)).removeRecursively();
        return kExitFailed;
    }
    // The worker carries on alone; the launcher's own code is 0 unless a test asks otherwise.
    return faults.launcherExitCode >= 0 ? faults.launcherExitCode : 0;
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
        return faults.exitCode >= 0 ? faults.exitCode : code;
    };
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
                                .arg(QDir(dir).filePath(path))
                                .arg(removed.errorNumber)
                                .arg(refusal(removed)));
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
                                     .arg(path)
                                     .arg(EPERM));
            continue;
        }
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            entryFailures.append(QStringLiteral("Cannot remove shortcut: %1 (error %2)").arg(path).arg(errno));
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
            stateFailures.append(QStringLiteral("Cannot delete %1 (error %2)").arg(path).arg(errno));
    }
    if (!stateFolder.isEmpty() && QDir().rmdir(stateFolder))
        QDir().rmdir(QFileInfo(stateFolder).path());
    report.action(QStringLiteral("installer_state"), stateFailures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"),
                  stateFailures.join(QLatin1String("; ")), 85);

    if (commandLine.flag(QStringLiteral("/TARSILON_DELETE_MACHINE_DATA"))) {
        const QString root = commandLine.value(QStringLiteral("/TARSILON_USER_DATA_ROOT"));
        QString reason;
        QStringList dataFailures;
        if (!isDeletableDataRoot(root, json.value(QStringLiteral("userDataFolderName")).toString(), &reason))
            dataFailures.append(QStringLiteral("Cannot delete %1 (error %2): %3").arg(root).arg(EPERM).arg(reason));
        else
            removeTree(QDir::cleanPath(root), &dataFailures);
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
