// Install, upgrade, modify and repair.
#include "BackendModes.h"
#include "BackendSupport.h"

#include <os/ConfinedPath.h>
#include <os/DesktopEntry.h>
#include <os/Elevation.h>
#include <os/FileNames.h>
#include <os/KnownFolders.h>
#include <os/RegistryStore.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setupbackend {

namespace {

using tarsilon::os::ConfinedPath;
using tarsilon::os::DesktopEntry;
using tarsilon::os::Elevation;
using tarsilon::os::FileNames;
using tarsilon::os::KnownFolders;
using tarsilon::os::RegistryStore;

// The request file must be the one the wizard hashed, with the lists the command line expects.
bool validateRequest(const CommandLine& commandLine, QString* detail)
{
    // The contract switch must be exactly "1"; any other value, including a missing one, ends
    // validation before the file is opened.
    if (commandLine.value(QStringLiteral("/TARSILON_REQUEST_CONTRACT")) != QLatin1String("1")) {
        *detail = QStringLiteral("Unsupported request contract");
        return false;
    }
    const QString path = commandLine.value(QStringLiteral("/LOADINF"));
    // The expected hash is lowercased before the comparison, so an upper-case hex value on the
    // command line still matches.
    const QString expectedHash = commandLine.value(QStringLiteral("/TARSILON_REQUEST_SHA256")).toLower();
    const QString actualHash = sha256Of(path);
    // An empty actual hash fails even when the expected hash is also empty, so a missing or
    // unreadable request file is never accepted.
    if (actualHash.isEmpty() || actualHash != expectedHash) {
        *detail = QStringLiteral("Request file hash mismatch: %1").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *detail = QStringLiteral("Cannot read request file: %1").arg(path);
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Six lines that each end in CRLF split into seven parts, the last one empty; for example
    // "a\r\nb\r\n" gives "a", "b" and "". A missing final CRLF, bare LF endings or an extra line
    // all give a different count or a non-empty last part.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.size() != 7 || !lines.last().isEmpty()) {
        *detail = QStringLiteral("Request file must hold six CRLF lines");
        return false;
    }
    // Dropping the empty tail leaves the six lines at indexes 0 to 5.
    lines.removeLast();
    const QString components = commandLine.value(QStringLiteral("/TARSILON_EXPECTED_COMPONENTS"));
    const QString tasks = commandLine.value(QStringLiteral("/TARSILON_EXPECTED_TASKS"));
    // Lang and Group are checked only by prefix, so any value passes. The components and tasks
    // must match exactly in both the file and the /COMPONENTS and /TASKS switches, so neither
    // source can widen what is installed.
    const bool shaped = lines.at(0) == QLatin1String("[Setup]") && lines.at(1).startsWith(QLatin1String("Lang="))
        && lines.at(2).startsWith(QLatin1String("Group=")) && lines.at(3) == QLatin1String("SetupType=custom")
        && lines.at(4) == QStringLiteral("Components=") + components && lines.at(5) == QStringLiteral("Tasks=") + tasks
        && commandLine.value(QStringLiteral("/COMPONENTS")) == components
        && commandLine.value(QStringLiteral("/TASKS")) == tasks;
    if (!shaped) {
        *detail = QStringLiteral("Request file does not match the expected components and tasks");
        return false;
    }
    return true;
}

// Drives one run: it validates the request, loads the package, selects and copies files, keeps a
// maintenance copy, deletes files the previous run left, and adds system integration before it
// writes the records. Each step reports an action to m_report, and the final status is taken from
// those actions.
class Installer
{
public:
    // m_report is built after m_operation because it is declared later, yet the body has not run
    // yet. The "install" default is therefore computed inline as well.
    Installer(const CommandLine& commandLine, const QString& selfPath, const Faults& faults)
        : m_commandLine(commandLine),
          m_selfPath(selfPath),
          m_faults(faults),
          m_operation(commandLine.value(QStringLiteral("/TARSILON_BACKEND_MODE")).trimmed().toLower()),
          m_report(commandLine, m_operation.isEmpty() ? QStringLiteral("install") : m_operation, faults)
    {
        // A blank or missing mode means a plain install, and the copy decisions below then treat
        // every file as new.
        if (m_operation.isEmpty())
            m_operation = QStringLiteral("install");
    }

    int run();

private:
    // Logs the flag path each time a cancel request is seen, so every check that stops the run
    // leaves a log line.
    bool cancelled()
    {
        if (!m_report.cancelRequested())
            return false;
        m_report.log(QStringLiteral("Cancel request found: %1").arg(m_report.cancelFlagPath()));
        return true;
    }
    // Sleeps up to `ms`, ending early once a cancel request is there (the caller then finds it).
    void pauseUnlessCancelled(int ms)
    {
        // Sleeps in slices of 1 to 50 ms and checks for a cancel request between slices. For
        // example, ms=120 sleeps 50, 50 and then 20.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && !m_report.cancelRequested())
            QThread::msleep(quint32(qBound<qint64>(1, ms - timer.elapsed(), 50)));
    }
    // Unlike finishFailed, this writes no last_operation.json. It reports the stage as cancelled
    // and returns kExitCancelled.
    int finishCancelled(const QString& stage)
    {
        m_report.action(stage, QStringLiteral("cancelled"), QStringLiteral("Cancelled by the user"));
        m_report.writeResult(QStringLiteral("cancelled"), QStringLiteral("The operation was cancelled."));
        return kExitCancelled;
    }
    // A non-negative m_faults.exitCode replaces the code given, so the caller sees that value on
    // every failure path.
    int finishFailed(const QString& detail, int code = kExitFailed)
    {
        m_report.writeResult(QStringLiteral("failed"), detail);
        writeLastOperation(QStringLiteral("failed"));
        return m_faults.exitCode >= 0 ? m_faults.exitCode : code;
    }
    bool copyFile(const PackageFile& file, QString* detail);
    bool copyInto(const QString& source, const QString& target, const PackageFile& file, QString* detail);
    bool needsCopy(const PackageFile& file) const;
    bool repairsInPlace() const;
    // Removes each link on the way to `relative` below the install folder (the link, never its target).
    bool removeLinksOnTheWay(const QString& relative, QString* detail);
    QStringList maintenanceSources() const;
    void writeMaintenanceCopy();
    int installFiles();
    void cleanupDelivery();
    void writeUninstaller();
    void writeRegistry();
    void writeLauncher(const QString& path, const QString& stage, const QString& temporaryStem, unsigned mode, int progress);
    void writeMenuEntry();
    void handleDesktopShortcut();
    void handleContextMenu();
    void writeState();
    void writeLastOperation(const QString& status);
    QString desktopShortcutPath() const;
    DesktopEntry launcher() const;

    // Held by reference, so the CommandLine must outlive the Installer. runInstall keeps both on
    // the same stack.
    const CommandLine& m_commandLine;
    QString m_selfPath;
    Faults m_faults;
    QString m_operation;
    Report m_report;
    Package m_package;
    // The cleaned absolute install folder. It is empty until run() accepts /DIR, and every target
    // path is built from it.
    QString m_dir;
    QStringList m_tasks;
    // The package files that have at least one component id among the selected components or
    // tasks. Each file appears once.
    QList<PackageFile> m_wanted;
    // The record from the previous run. Its "files" list drives deletion in cleanupDelivery, and
    // its "entries" list keeps launchers that could not be rewritten.
    InstallRecord m_previous;
    QStringList m_entries; // menu and desktop files written
    // Filled by writeMaintenanceCopy. cleanupDelivery reads it to keep these files, so the copy
    // must run first.
    QStringList m_maintenanceFiles; // the maintenance copy, relative to m_dir
};

// The first entry on the way from `root` to `relative` (the entry itself included) that is a symbolic
// link, relative to `root`; empty when there is none. Nothing is followed.
QString linkOnTheWay(const QString& root, const QString& relative)
{
    // Builds the path one part at a time. For relative "a/b/c" it checks root/a, root/a/b and
    // root/a/b/c; if a/b is a link it returns "a/b". An lstat failure, such as a missing part,
    // ends the walk, since nothing below a missing part can exist.
    QString prefix;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += (prefix.isEmpty() ? QString() : QStringLiteral("/")) + part;
        struct stat st {};
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + prefix).constData(), &st) != 0)
            return QString();
        if (S_ISLNK(st.st_mode))
            return prefix;
    }
    return QString();
}

bool Installer::repairsInPlace() const
{
    // Only modify and repair compare what is already on disk; install and upgrade overwrite
    // everything.
    return m_operation == QLatin1String("modify") || m_operation == QLatin1String("repair");
}

bool Installer::needsCopy(const PackageFile& file) const
{
    const QString target = QDir(m_dir).filePath(file.path);
    // Install and upgrade copy every wanted file without looking at the target.
    if (m_operation == QLatin1String("install") || m_operation == QLatin1String("upgrade"))
        return true;
    // A file reached through a link is not installed, however equal the copy behind the link is.
    if (!linkOnTheWay(m_dir, file.path).isEmpty())
        return true;
    const QFileInfo info(target);
    // The size is compared before the hash, so a file of the wrong length is never hashed. A
    // missing target or a non-regular file, such as a folder, also needs a copy.
    return !info.isFile() || info.size() != file.size || sha256Of(target) != file.sha256;
}

bool Installer::removeLinksOnTheWay(const QString& relative, QString* detail)
{
    // Once the first link is removed, that prefix no longer exists. The next scan stops at the
    // lstat failure and the loop ends. The real folder is made later by openFolder with creation
    // enabled.
    for (QString link; !(link = linkOnTheWay(m_dir, relative)).isEmpty();) {
        // Only the link itself goes; what it points to is never touched.
        ConfinedPath::Failure refused;
        // The link's parent folder is opened without creation through ConfinedPath. unlinkat with
        // flags 0 then removes only the name, so the target of the link is never entered.
        const int folder = ConfinedPath::openFolder(m_dir, parentOf(link), false, &refused);
        const QString path = QDir(m_dir).filePath(link);
        if (folder < 0 || ::unlinkat(folder, QFile::encodeName(QFileInfo(path).fileName()).constData(), 0) != 0) {
            // The error number comes from the refusal when the folder could not be opened, and
            // from errno when unlinkat failed.
            const int error = folder < 0 ? refused.errorNumber : errno;
            *detail = QStringLiteral("Cannot replace the link %1 (error %2)").arg(path, QString::number(error));
            if (folder >= 0)
                ::close(folder);
            return false;
        }
        ::close(folder);
        m_report.log(QStringLiteral("Removed the link %1 in place of an installed item.").arg(path));
    }
    return true;
}

bool Installer::copyFile(const PackageFile& file, QString* detail)
{
    // The source and the target share the same relative path, one under the payload folder and one
    // under the install folder.
    return copyInto(QDir(m_package.payloadDirectory).filePath(file.path), QDir(m_dir).filePath(file.path), file, detail);
}

bool Installer::copyInto(const QString& source, const QString& target, const PackageFile& file, QString* detail)
{
    m_report.log(QStringLiteral("-- File entry --"));
    m_report.log(QStringLiteral("Dest filename: ") + target);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *detail = QStringLiteral("Cannot read %1 (%2)").arg(source, in.errorString());
        return false;
    }
    // The folders are opened (made when missing) from the install folder down, never through a link;
    // the file is written and renamed within the folder opened last.
    const QString relative = QDir(m_dir).relativeFilePath(target);
    // Modify and repair put the real folders and files back where links were planted.
    if (repairsInPlace() && isSafeRelative(relative) && !removeLinksOnTheWay(parentOf(relative), detail))
        return false;
    ConfinedPath::Failure refused;
    // For an unsafe path no folder is opened and refused stays ok, so the message reports EINVAL
    // with "outside the install folder".
    const int folder = isSafeRelative(relative) ? ConfinedPath::openFolder(m_dir, parentOf(relative), true, &refused) : -1;
    if (folder < 0) {
        *detail = QStringLiteral("Cannot write %1 (error %2): %3")
                      .arg(target, QString::number(refused.ok() ? EINVAL : refused.errorNumber),
                           refused.ok() ? QStringLiteral("outside the install folder") : refusal(refused));
        return false;
    }
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    // The temporary file sits beside the target in the same folder, so the final rename never
    // crosses folders.
    const QString temporary = target + QStringLiteral(".tarsilon-new");
    const QByteArray temporaryName = QFile::encodeName(QFileInfo(temporary).fileName());
    ::unlinkat(folder, temporaryName.constData(), 0);
    // O_EXCL together with O_NOFOLLOW makes the open fail instead of writing through any name that
    // reappeared, whether a link or a file. Mode 0600 holds until the final permissions are set
    // below.
    const int fd = ::openat(folder, temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile out(temporary);
    // QFile takes ownership of fd through AutoCloseHandle only when open succeeds. On failure the
    // descriptor is closed here and the temporary file is removed.
    if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *detail = QStringLiteral("Cannot write %1 (error %2)").arg(temporary, QString::number(fd < 0 ? errno : EIO));
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(folder, temporaryName.constData(), 0);
        return false;
    }
    // Used on every failure after the open. It closes the handle and removes the partial temporary
    // file, so the target is never half written.
    const auto discard = [&] {
        out.close();
        ::unlinkat(folder, temporaryName.constData(), 0);
    };
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    // One 1 MiB buffer is reused for the whole file. The hash and the size are taken from the same
    // bytes that are written.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // The loop ends on 0 at end of file or on -1 when reading fails. A read error is not told
    // apart here, but the short size or the changed hash below rejects it.
    for (qint64 read; (read = in.read(chunk.data(), chunk.size())) > 0;) {
        hash.addData(chunk.constData(), int(read));
        size += read;
        if (out.write(chunk.constData(), read) != read) {
            *detail = QStringLiteral("Cannot write %1 (%2)").arg(temporary, out.errorString());
            discard();
            return false;
        }
    }
    // The installed mode is derived from the source file's permissions, not from the 0600 used
    // while writing.
    out.setPermissions(installedFilePermissions(in.permissions()));
    // A payload whose size or SHA-256 differs from the file list is discarded before the rename,
    // so the existing target stays as it was.
    if (!out.flush() || size != file.size || QString::fromLatin1(hash.result().toHex()) != file.sha256) {
        *detail = QStringLiteral("Payload file does not match the file list: %1").arg(file.path);
        discard();
        return false;
    }
    out.close();
    // renameat replaces the target in one step inside the opened folder. A reader sees either the
    // old file or the new one.
    if (::renameat(folder, temporaryName.constData(), folder, QFile::encodeName(QFileInfo(target).fileName()).constData()) != 0) {
        *detail = QStringLiteral("Cannot replace %1 (error %2)").arg(target, QString::number(errno));
        ::unlinkat(folder, temporaryName.constData(), 0);
        return false;
    }
    m_report.log(QStringLiteral("Successfully installed the file."));
    return true;
}

int Installer::installFiles()
{
    const QString exe = QDir(m_dir).filePath(m_package.exeName);
    // With m_faults.fileInUse set, nothing is copied. The log gets lines in the shape of a file
    // entry, and the run fails with kExitFileInUse, or with a non-negative fault exit code.
    if (m_faults.fileInUse) {
        m_report.log(QStringLiteral("-- File entry --"));
        m_report.log(QStringLiteral("Dest filename: ") + exe);
        m_report.log(QStringLiteral("DeleteFile: The existing file appears to be in use (32). Retrying."));
        m_report.log(QStringLiteral("Defaulting to Abort for suppressed message box (Abort/Retry/Ignore):"));
        m_report.log(exe);
        m_report.action(QStringLiteral("files"), QStringLiteral("failed"), QStringLiteral("File in use: ") + exe, 20);
        return finishFailed(QStringLiteral("A file is in use."), kExitFileInUse);
    }
    int done = 0;
    // Cancel is checked before each file. A cancel request during a pause therefore stops the run
    // at the next file.
    for (const PackageFile& file : m_wanted) {
        if (cancelled())
            return finishCancelled(QStringLiteral("files"));
        if (needsCopy(file)) {
            QString detail;
            if (!copyFile(file, &detail)) {
                m_report.action(QStringLiteral("files"), QStringLiteral("failed"), detail);
                return finishFailed(detail);
            }
            if (m_faults.slowCopyMs > 0)
                pauseUnlessCancelled(m_faults.slowCopyMs);
        }
        // Skipped files count toward progress as well. For example, 3 of 4 done gives 10 + 60*3/4
        // = 55, and the bar ends at 70.
        ++done;
        m_report.progress(QStringLiteral("files"), QStringLiteral("running"),
                          10 + 60 * done / qMax(1, m_wanted.size()));
    }
    // Catches a cancel request that arrived during the last file's pause.
    if (cancelled())
        return finishCancelled(QStringLiteral("files"));
    // The report returns its own status for the action, and anything other than "completed" ends
    // the run as failed.
    const QString status = m_report.action(QStringLiteral("files"), QStringLiteral("completed"),
                                           QStringLiteral("%1 files").arg(m_wanted.size()), 70);
    if (status != QLatin1String("completed"))
        return finishFailed(QStringLiteral("Program files were not installed."));
    return 0;
}

// Deletes files that the previous record lists and this run no longer wants. The maintenance
// copy's files count as wanted, which is why writeMaintenanceCopy must run first.
void Installer::cleanupDelivery()
{
    QSet<QString> wanted;
    for (const PackageFile& file : m_wanted)
        wanted.insert(file.path);
    for (const QString& path : m_maintenanceFiles)
        wanted.insert(path);
    QStringList failures;
    for (const QJsonValue& value : m_previous.json.value(QStringLiteral("files")).toArray()) {
        const QString path = value.toString();
        // Paths that fail isSafeRelative are left on disk untouched, as are all files this run
        // keeps.
        if (wanted.contains(path) || !isSafeRelative(path))
            continue;
        // Walked from the install folder down: a link on the way is refused, never entered.
        const QString target = QDir(m_dir).filePath(path);
        // A failed delete is collected and the loop goes on. Empty parent folders are still pruned
        // afterwards.
        const ConfinedPath::Failure removed = ConfinedPath::removeFile(m_dir, path);
        if (!removed.ok())
            failures.append(QStringLiteral("Cannot delete %1 (error %2): %3").arg(target, QString::number(removed.errorNumber), refusal(removed)));
        ConfinedPath::removeEmptyFolders(m_dir, parentOf(path));
    }
    // A failure here does not stop the run. It only turns the final status into
    // completed_with_warnings.
    m_report.action(QStringLiteral("delivery_cleanup"),
                    failures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"), failures.join(QLatin1String("; ")), 75);
}

// What the installed maintenance program needs to modify and repair without the package: the manifests,
// the backend folder and every payload file under "payload/", relative to the package's manifest folder.
QStringList Installer::maintenanceSources() const
{
    // The two manifests come first and are always listed.
    QStringList paths{QStringLiteral("installer_manifest.json"), QStringLiteral("install_file_manifest.json")};
    const QDir manifestDir(m_package.manifestDirectory);
    const QDir backendDir(QFileInfo(m_selfPath).absolutePath());
    // Backend files are added only when the backend lives in a different folder than the
    // manifests, so the same file is not listed twice.
    if (backendDir.absolutePath() != manifestDir.absolutePath()) {
        for (const QString& name : backendDir.entryList(QDir::Files))
            paths << manifestDir.relativeFilePath(backendDir.filePath(name));
    }
    // Payload entries come from the package file list, not from a folder listing, so files outside
    // the list are not carried into the copy.
    const QString payloadRoot = manifestDir.relativeFilePath(m_package.payloadDirectory);
    for (const PackageFile& file : m_package.files)
        paths << payloadRoot + QLatin1Char('/') + file.path;
    return paths;
}

// Keeps a copy of the package's setup files in the install folder (installer_manifest.json at its root),
// so that the installed maintenance program, run from a copy of that folder, finds its manifests, the
// backend and the payload. Files already equal are left alone; a run from such a copy rewrites nothing.
void Installer::writeMaintenanceCopy()
{
    // cleanPath lets the comparison with m_dir below match even when the manifest path has a
    // trailing slash or dot parts.
    const QString manifestDir = QDir::cleanPath(m_package.manifestDirectory);
    QStringList failures;
    // Payload files map to their file list entries, so their copies are checked against the listed
    // hash. Every other source is hashed as it stands.
    QHash<QString, const PackageFile*> payloadFiles;
    const QString payloadRoot = QDir(manifestDir).relativeFilePath(m_package.payloadDirectory);
    for (const PackageFile& file : m_package.files)
        payloadFiles.insert(payloadRoot + QLatin1Char('/') + file.path, &file);
    for (const QString& path : maintenanceSources()) {
        if (!isSafeRelative(path))
            continue;
        // The path is recorded before the same-folder check. A run from the installed copy
        // therefore still lists these files, and cleanup keeps them.
        m_maintenanceFiles << path;
        const QString source = QDir(manifestDir).filePath(path);
        const QString target = QDir(m_dir).filePath(path);
        // When the manifest folder is the install folder, the source and the target are the same
        // file, and copying it would only replace it with itself.
        if (manifestDir == m_dir)
            continue;
        PackageFile entry;
        if (const PackageFile* listed = payloadFiles.value(path, nullptr)) {
            entry = *listed;
        } else {
            entry.path = path;
            entry.size = QFileInfo(source).size();
            entry.sha256 = sha256Of(source);
        }
        const QFileInfo present(target);
        // An equal file is kept. In modify and repair, an equal file reached through a link is
        // still copied, so that the link is replaced by a real file.
        if (present.isFile() && present.size() == entry.size && sha256Of(target) == entry.sha256
            && (!repairsInPlace() || linkOnTheWay(m_dir, path).isEmpty()))
            continue;
        QString detail;
        if (!copyInto(source, target, entry, &detail))
            failures << detail;
    }
    // Failed copies give a warning rather than a failure, because the program files themselves are
    // already installed.
    m_report.action(QStringLiteral("maintenance_copy"), failures.isEmpty() ? QStringLiteral("completed") : QStringLiteral("warning"),
                    failures.join(QLatin1String("; ")), 78);
}

// Copies the running backend executable into the install folder as the uninstaller. It goes
// through a temporary file and a rename and ends with mode 0755. Only a log line records the
// outcome, so a failure here does not change the final status.
void Installer::writeUninstaller()
{
    const QString uninstaller = QDir(m_dir).filePath(QLatin1String(kUninstallerName));
    const QString temporary = uninstaller + QStringLiteral(".tarsilon-new");
    QFile::remove(temporary);
    // The chain stops at the first step that fails. The temporary file is then removed, and any
    // uninstaller already in place is left as it was.
    const bool copied = QFile::copy(m_selfPath, temporary)
        && QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther)
        && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(uninstaller).constData()) == 0;
    if (!copied)
        QFile::remove(temporary);
    m_report.log(QStringLiteral("Uninstaller %1: %2").arg(uninstaller, copied ? QStringLiteral("written") : QStringLiteral("failed")));
}

void Installer::writeRegistry()
{
    // An elevated run writes to the machine hive and any other run to the user hive. The updater
    // Path value always goes to the user hive.
    const bool machine = Elevation::isElevated();
    RegistryStore store(machine ? RegistryStore::Hive::LocalMachine : RegistryStore::Hive::CurrentUser);
    const QString key = uninstallKey(m_package.uninstallRegKeyName);
    QString error;
    // Short-circuiting leaves error holding the message of the first write that failed, and no
    // later value is written.
    const bool written = store.setValue(key, QStringLiteral("DisplayName"), m_package.displayName, &error)
        && store.setValue(key, QStringLiteral("DisplayVersion"), m_package.version, &error)
        && store.setValue(key, QStringLiteral("Publisher"), m_package.publisher, &error)
        && store.setValue(key, QStringLiteral("InstallLocation"), m_dir, &error)
        && store.setValue(key, QStringLiteral("TarsilonUninstallExe"), QDir(m_dir).filePath(QLatin1String(kUninstallerName)), &error)
        && RegistryStore(RegistryStore::Hive::CurrentUser)
               .setValue(updaterKey(m_package.publisher, m_package.exeName), QStringLiteral("Path"), m_dir, &error);
    m_report.action(QStringLiteral("uninstall_registry"), written ? QStringLiteral("completed") : QStringLiteral("failed"), error, 80);
}

DesktopEntry Installer::launcher() const
{
    // The same entry serves both the menu and the desktop shortcut. Only the path, the stem and
    // the mode differ between them.
    DesktopEntry entry;
    entry.name = m_package.displayName;
    entry.exec = QStringList{QDir(m_dir).filePath(m_package.exeName)};
    entry.path = m_dir;
    entry.icon = QDir(m_dir).filePath(QLatin1String(kIconPath));
    entry.applicationId = m_package.productKey;
    // Files handed over by the menu (or dropped on the shortcut) open in the viewer.
    entry.fieldCode = QStringLiteral("%F");
    entry.comment = QStringLiteral("View 3D Gaussian splat models");
    entry.localizedComments.insert(QStringLiteral("zh_CN"), QString::fromUtf8("查看三维高斯泼溅模型"));
    entry.categories = QStringList{QStringLiteral("Graphics"), QStringLiteral("3DGraphics"), QStringLiteral("Viewer")};
    return entry;
}

// Writes the launcher to `path` (made executable with `mode`) and reports the step; a launcher whose program
// no desktop entry can name is not written.
void Installer::writeLauncher(const QString& path, const QString& stage, const QString& temporaryStem, unsigned mode,
                              int progress)
{
    const DesktopEntry entry = launcher();
    QString detail;
    bool written = false;
    // The program path is exec[0], and the message depends on why it cannot be named: bytes that
    // are not UTF-8, or a "%" in the path.
    if (!DesktopEntry::canNameProgram(entry.exec.value(0))) {
        detail = FileNames::holdsKeptBytes(entry.exec.value(0))
                     ? QStringLiteral("%1: a desktop entry cannot name a program whose path is not UTF-8: %2")
                           .arg(path, FileNames::readable(entry.exec.value(0)))
                     : QStringLiteral("%1: the desktop cannot start a program whose path holds \"%\": %2")
                           .arg(path, entry.exec.value(0));
        // One an earlier run wrote stays recorded, so that the uninstall still removes it.
        if (m_previous.json.value(QStringLiteral("entries")).toArray().contains(path))
            m_entries.append(path);
    } else {
        // The result of mkpath is not checked. A missing folder surfaces as a writeFile failure
        // with its step and errno.
        QDir().mkpath(QFileInfo(path).path());
        DesktopEntry::WriteFailure failure;
        // An empty path, which is what desktopShortcutPath gives when no desktop folder is known,
        // is reported as failed without writing anything.
        written = !path.isEmpty() && DesktopEntry::writeFile(path, entry.toText().toUtf8(), temporaryStem, mode, &failure);
        detail = written ? path : QStringLiteral("%1 %2 errno=%3").arg(path, failure.step, QString::number(failure.error));
    }
    // Only written launchers and ones kept from the previous record go into "entries", which the
    // uninstall removes.
    if (written)
        m_entries.append(path);
    m_report.action(stage, written ? QStringLiteral("completed") : QStringLiteral("failed"), detail, progress);
}

void Installer::writeMenuEntry()
{
    // The menu entry is written 0644, while the desktop shortcut gets 0755.
    writeLauncher(KnownFolders::sharedDataRoot() + QStringLiteral("/applications/") + QLatin1String(kMenuEntryName),
                  QStringLiteral("start_menu_shortcut"), QStringLiteral("tarsilon-menu"), 0644, 85);
}

QString Installer::desktopShortcutPath() const
{
    const QString desktop = KnownFolders::desktop();
    // Empty when no desktop folder is known. Callers treat that as nothing to write or remove.
    return desktop.isEmpty() ? QString() : QDir::cleanPath(desktop + QLatin1Char('/') + m_package.displayName + QStringLiteral(".desktop"));
}

void Installer::handleDesktopShortcut()
{
    const QString path = desktopShortcutPath();
    // The desktopicon task wins over the remove flag. With neither set, no action is reported at
    // all.
    if (m_tasks.contains(QStringLiteral("desktopicon"))) {
        writeLauncher(path, QStringLiteral("desktop_shortcut"), QStringLiteral("tarsilon-shortcut"), 0755, 88);
    } else if (m_commandLine.flag(QStringLiteral("/TARSILON_REMOVE_DESKTOP_SHORTCUT"))) {
        // A missing path or a file already gone counts as removed.
        const bool removed = path.isEmpty() || !QFileInfo::exists(path) || QFile::remove(path);
        m_report.action(QStringLiteral("desktop_shortcut_remove"), removed ? QStringLiteral("completed") : QStringLiteral("failed"),
                        removed ? QString() : QStringLiteral("Cannot remove shortcut: %1 (error %2)").arg(path, QString::number(errno)), 88);
    }
}

void Installer::handleContextMenu()
{
    // Runs a script from SystemIntegration in the install folder with /bin/sh, passing the install
    // folder and the /LOG value. A missing script is reported as skipped.
    auto runScript = [&](const QString& name, const QString& stage) {
        const QString script = QDir(m_dir).filePath(QStringLiteral("SystemIntegration/") + name);
        if (!QFileInfo(script).isFile()) {
            m_report.action(stage, QStringLiteral("skipped"), QStringLiteral("No script: ") + script, 90);
            return;
        }
        QProcess process;
        process.setWorkingDirectory(m_dir);
        process.start(QStringLiteral("/bin/sh"), {script, m_dir, m_commandLine.value(QStringLiteral("/LOG"))});
        // Waits up to 120 s. A timeout, a crash or a failed start all give code -1, which is
        // reported as failed.
        const bool ended = process.waitForFinished(120000);
        const int code = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        m_report.log(QStringLiteral("%1 exit code %2").arg(name, QString::number(code)));
        // Exit 0 completes the action, exit 10 gives a warning, and any other code fails it with
        // the script's stderr.
        if (code == 0)
            m_report.action(stage, QStringLiteral("completed"), {}, 90);
        else if (code == 10)
            m_report.action(stage, QStringLiteral("warning"), QStringLiteral("Only the classic context menu is available."), 90);
        else
            m_report.action(stage, QStringLiteral("failed"),
                            QStringLiteral("%1 ended with %2: %3")
                                .arg(name, QString::number(code), QString::fromUtf8(process.readAllStandardError()).trimmed()),
                            90);
    };
    // The contextmenu task registers the menu. Without it, the menu is unregistered only when the
    // remove flag is given.
    if (m_tasks.contains(QStringLiteral("contextmenu")))
        runScript(QStringLiteral("RegisterWin11ContextMenu.sh"), QStringLiteral("contextmenu_register"));
    else if (m_commandLine.flag(QStringLiteral("/TARSILON_REMOVE_CONTEXT_MENU")))
        runScript(QStringLiteral("UnregisterWin11ContextMenu.sh"), QStringLiteral("contextmenu_unregister"));
}

void Installer::writeState()
{
    const QStringList requested = m_commandLine.list(QStringLiteral("/TARSILON_FEATURES"));
    QJsonObject features;
    // Each feature the package declares is stored as true or false according to whether
    // /TARSILON_FEATURES lists it, so unrequested features are still recorded.
    for (const QString& id : m_package.features)
        features.insert(id, requested.contains(id));
    QJsonObject tasks;
    // Only these two task ids are recorded; other tasks affect file selection but not the state
    // record.
    for (const char* id : {"contextmenu", "desktopicon"})
        tasks.insert(QLatin1String(id), m_tasks.contains(QLatin1String(id)));
    QString language = m_commandLine.value(QStringLiteral("/LANG"));
    const QJsonObject record{
        {QStringLiteral("schemaVersion"), 2},
        {QStringLiteral("productKey"), m_package.productKey},
        {QStringLiteral("displayName"), m_package.displayName},
        {QStringLiteral("version"), m_package.version},
        {QStringLiteral("installDir"), m_dir},
        {QStringLiteral("buildConfig"), QStringLiteral("Release")},
        {QStringLiteral("maintenanceLanguageId"), language},
        {QStringLiteral("edition"), m_package.edition},
        {QStringLiteral("installedAt"), QDateTime::currentDateTime().toString(Qt::ISODate)},
        {QStringLiteral("features"), features},
        {QStringLiteral("tasks"), tasks},
        {QStringLiteral("backend"), QJsonObject{{QStringLiteral("engine"), m_package.engine},
                                                {QStringLiteral("uninstallExe"), QDir(m_dir).filePath(QLatin1String(kUninstallerName))},
                                                {QStringLiteral("maintenanceExe"), QDir(m_dir).filePath(m_package.maintenanceExeName)}}}};
    const QString folder = stateDirectory(m_package.productKey);
    QDir().mkpath(folder);
    // When elevated, the state folder is opened to read and traverse for all users, so
    // non-elevated runs can still read the record.
    if (Elevation::isElevated())
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
    const QString pending = folder + QStringLiteral("/install_state.pending.json");
    const QString committed = folder + QStringLiteral("/install_state.json");
    QString error;
    // The pending record is committed by a rename, so a reader sees either record whole.
    bool written = writeAtomically(pending, QJsonDocument(record).toJson(), &error);
    if (written && ::rename(QFile::encodeName(pending).constData(), QFile::encodeName(committed).constData()) != 0) {
        error = QStringLiteral("Cannot commit %1 (error %2)").arg(committed, QString::number(errno));
        written = false;
    }
    m_report.action(QStringLiteral("installer_state"), written ? QStringLiteral("completed") : QStringLiteral("failed"), error, 95);
}

void Installer::writeLastOperation(const QString& status)
{
    // The record is written only once a product key exists, so a failure before the package loads
    // leaves no last_operation.json.
    if (m_package.productKey.isEmpty())
        return;
    const QJsonObject record{{QStringLiteral("version"), m_package.version},
                             {QStringLiteral("installDir"), m_dir},
                             {QStringLiteral("operation"), m_operation},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("finishedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                             {QStringLiteral("actions"), m_report.actionsJson()}};
    // Write errors are ignored. This record only supplements the result file written through the
    // report.
    writeAtomically(stateDirectory(m_package.productKey) + QStringLiteral("/last_operation.json"),
                    QJsonDocument(record).toJson(), nullptr);
}

int Installer::run()
{
    // The operation name logged here is the one the constructor resolved, with install as the
    // default.
    m_report.log(QStringLiteral("Setup backend stand-in, operation %1").arg(m_operation));
    m_report.logCloseSwitches(m_commandLine);
    m_report.progress(QStringLiteral("prepare"), QStringLiteral("running"), 1);

    QString detail;
    // The request is checked before the package loads or any folder is made.
    if (!validateRequest(m_commandLine, &detail)) {
        m_report.action(QStringLiteral("request_validation"), QStringLiteral("failed"), detail, 2);
        return finishFailed(detail);
    }
    if (m_report.action(QStringLiteral("request_validation"), QStringLiteral("completed"), {}, 5) != QLatin1String("completed"))
        return finishFailed(QStringLiteral("The request was not accepted."));
    // Running viewers were closed by the setup program before the start; the step is reported as the
    // backend's own close step is.
    if (m_report.action(QStringLiteral("close"), QStringLiteral("completed"), {}, 6) != QLatin1String("completed"))
        return finishFailed(QStringLiteral("Running programs could not be closed."));

    // The package manifests are read from the folder the backend itself runs from.
    if (!m_package.load(QFileInfo(m_selfPath).absolutePath(), &detail)) {
        m_report.action(QStringLiteral("prepare"), QStringLiteral("failed"), detail, 5);
        return finishFailed(detail);
    }
    // The folder as given: white space at either end belongs to a name and only makes it blank.
    const QString dir = m_commandLine.value(QStringLiteral("/DIR"));
    // Blank values give an empty path, while other values are cleaned but not trimmed. For
    // example, "/opt/app/" becomes "/opt/app". "  " becomes empty and fails the absolute check, as
    // does " /opt/app", because of its leading space.
    m_dir = dir.trimmed().isEmpty() ? QString() : QDir::cleanPath(dir);
    // The root folder and paths that contain links are refused before mkpath makes the folder.
    if (!QDir::isAbsolutePath(m_dir) || m_dir == QLatin1String("/") || !hasNoLinks(m_dir) || !QDir().mkpath(m_dir)) {
        detail = QStringLiteral("Cannot use the install folder: %1").arg(m_dir);
        m_report.action(QStringLiteral("prepare"), QStringLiteral("failed"), detail, 5);
        return finishFailed(detail);
    }
    m_report.action(QStringLiteral("prepare"), QStringLiteral("completed"), m_dir, 8);

    // With the hang setting, the run waits here until a cancel request arrives and copies nothing.
    if (m_faults.hang) {
        m_report.log(QStringLiteral("Waiting for a cancel request"));
        while (!cancelled())
            QThread::msleep(50);
        return finishCancelled(QStringLiteral("files"));
    }

    // The previous record is read before anything is written, and its result is not checked.
    InstallRecord::read(QDir(m_dir).filePath(QLatin1String(kUninstallerData)), &m_previous);
    const QStringList components = m_commandLine.list(QStringLiteral("/COMPONENTS"));
    m_tasks = m_commandLine.list(QStringLiteral("/TASKS"));
    // A file is wanted when any of its component ids appears among the components or the tasks.
    // The break keeps each file from being added twice.
    for (const PackageFile& file : m_package.files) {
        for (const QString& id : file.components) {
            if (components.contains(id) || m_tasks.contains(id)) {
                m_wanted.append(file);
                break;
            }
        }
    }

    // A non-zero code means the failure or cancel was already reported and the result was already
    // written.
    if (const int code = installFiles())
        return code;
    // The maintenance copy runs before cleanup, because cleanup keeps the paths this step records.
    writeMaintenanceCopy();
    cleanupDelivery();
    m_report.action(QStringLiteral("module_manifest"), QStringLiteral("completed"), {}, 76);
    m_report.action(QStringLiteral("vcredist"), QStringLiteral("skipped"), QStringLiteral("The runtime comes from system packages."), 77);
    // This is the last cancel point. After it, every integration step and record write runs
    // through to the end.
    if (cancelled())
        return finishCancelled(QStringLiteral("uninstall_registry"));

    writeUninstaller();
    writeRegistry();
    writeMenuEntry();
    handleDesktopShortcut();
    handleContextMenu();

    // These paths become the next run's previous "files" list, which decides what its cleanup
    // deletes.
    QJsonArray files;
    for (const PackageFile& file : m_wanted)
        files.append(file.path);
    for (const QString& path : m_maintenanceFiles)
        files.append(path);
    InstallRecord record;
    record.json = QJsonObject{{QStringLiteral("schemaVersion"), 1},
                              {QStringLiteral("productKey"), m_package.productKey},
                              {QStringLiteral("displayName"), m_package.displayName},
                              {QStringLiteral("publisher"), m_package.publisher},
                              {QStringLiteral("exeName"), m_package.exeName},
                              {QStringLiteral("uninstallRegKeyName"), m_package.uninstallRegKeyName},
                              {QStringLiteral("userDataFolderName"), m_package.userDataFolderName},
                              {QStringLiteral("machine"), Elevation::isElevated()},
                              {QStringLiteral("installDir"), m_dir},
                              {QStringLiteral("files"), files},
                              {QStringLiteral("entries"), QJsonArray::fromStringList(m_entries)},
                              {QStringLiteral("contextMenu"), m_tasks.contains(QStringLiteral("contextmenu"))}};
    QString error;
    // A failed write is reported as an action without a progress value, and it makes the final
    // status completed_with_warnings.
    if (!record.write(QDir(m_dir).filePath(QLatin1String(kUninstallerData)), &error))
        m_report.action(QStringLiteral("uninstaller"), QStringLiteral("failed"), error);

    writeState();

    // Failed or cancelled actions at this point do not fail the run. They yield
    // completed_with_warnings, and the exit code stays 0 unless a fault exit code is set.
    const bool failed = m_report.hasStatus(QStringLiteral("failed")) || m_report.hasStatus(QStringLiteral("cancelled"));
    const bool warned = failed || m_report.hasStatus(QStringLiteral("warning"));
    const QString status = warned ? QStringLiteral("completed_with_warnings") : QStringLiteral("succeeded");
    writeLastOperation(status);
    // The restart log line depends only on the fault exit code.
    const bool restart = m_faults.exitCode == 3010;
    if (restart)
        m_report.log(QStringLiteral("Need to restart Windows? Yes"));
    else
        m_report.log(QStringLiteral("Need to restart Windows? No"));
    m_report.log(QStringLiteral("Installation process succeeded."));
    m_report.writeResult(status, {});
    m_report.log(QStringLiteral("Log closed."));
    // A non-negative fault exit code replaces 0 even when every action completed.
    return m_faults.exitCode >= 0 ? m_faults.exitCode : 0;
}

} // namespace

int runInstall(const CommandLine& commandLine, const QString& selfPath)
{
    // The fault settings come from the environment and are copied into the Installer for the whole
    // run.
    const Faults faults = Faults::fromEnvironment();
    // Stands for a declined elevation prompt: nothing happens.
    if (faults.exitCode == 1223)
        return 1223;
    // The Installer holds a reference to commandLine, which outlives it here because both live
    // only for this call.
    Installer installer(commandLine, selfPath, faults);
    return installer.run();
}

} // namespace setupbackend
