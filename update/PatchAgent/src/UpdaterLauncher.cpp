/*
 * Starts a separate updater program, detached, to install a downloaded package, but only after a
 * chain of checks has passed. PackageStamp records a regular file's size and nanosecond
 * modification time. The manager first stores the validated package's path and stamp with
 * setValidatedPackage. launch() then checks that the files exist, that the application folder is
 * writable, and that application processes are running. It takes a fresh stamp of the package,
 * compares it with the stored one, makes the package executable by its owner and starts the
 * updater.
 */
#include "UpdaterLauncher.h"

#include "PatchAgentLog.h"

#include <PatchAgent/ProcessQuerier.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace mervik::updater {

PackageStamp PackageStamp::of(const QString& path)
{
    PackageStamp stamp;
    struct stat st {};
    // A failed stat, or a path that is not a regular file (for example a directory), returns the
    // default stamp with size -1, which isValid() rejects. stat follows symlinks, so a link to a
    // regular file gets its target's stamp.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.size = qint64(st.st_size);
    // Seconds and nanoseconds are folded into one count, e.g. tv_sec 12 and tv_nsec 500 give
    // 12000000500.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

UpdaterLauncher::UpdaterLauncher(const ProductInfo& productInfo, const QString& updaterPath, QObject* parent)
    : QObject(parent)
    , m_productInfo(productInfo)
    , m_updaterPath(updaterPath)
{
}

void UpdaterLauncher::setValidatedPackage(const QString& packagePath, const PackageStamp& stamp)
{
    m_validatedPath = packagePath;
    m_validatedStamp = stamp;
}

bool UpdaterLauncher::launch(const QString& packagePath, const QString& applicationFilePath)
{
    // Both the package and the updater program must exist as files before anything else is
    // checked.
    if (!QFileInfo(packagePath).isFile() || !QFileInfo(m_updaterPath).isFile()) {
        qCWarning(lcPatchAgent) << "installation not started: package or updater missing";
        return false;
    }
    // The updater replaces the application's files as this user: an installation this user cannot
    // write is updated by running the setup package as root, never by asking for root here.
    const QString applicationDir = QCoreApplication::applicationDirPath();
    // access() checks the real user: write and search permission on the folder are both needed for
    // the updater to create and replace entries in it.
    if (::access(QFile::encodeName(applicationDir).constData(), W_OK | X_OK) != 0) {
        qCWarning(lcPatchAgent) << "installation not started: application folder not writable:" << applicationDir;
        return false;
    }

    const std::unique_ptr<IProcessQuerier> querier = ProcessQuerierFactory::create();
    // A factory that returns no querier makes launch fail without a log line.
    if (!querier)
        return false;
    QStringList pids;
    // Every process whose executable path starts with the application folder's path string counts;
    // entries with pid 0 are skipped.
    for (const ProcessInfo& process : querier->findProcessInfoByPathPrefix(applicationDir.toStdString())) {
        if (process.pid != 0)
            pids.append(QString::number(process.pid));
    }
    // The updater is handed process ids, so with none found there is nothing to pass and the
    // launch is refused.
    if (pids.isEmpty()) {
        qCWarning(lcPatchAgent) << "installation not started: no application process found";
        return false;
    }

    // Right before the start: the package must still be the file that was validated.
    if (packagePath != m_validatedPath || !m_validatedStamp.isValid()
        || PackageStamp::of(packagePath) != m_validatedStamp) {
        // Reached when the path differs from the one given to setValidatedPackage, when no stamp
        // was ever stored (size -1), or when the size or modification time no longer match.
        qCWarning(lcPatchAgent) << "installation not started: package changed since its validation";
        return false;
    }
    // setPermissions replaces the whole mode, so the package ends up as 0700: the owner can read,
    // write and run it, and group and other bits are cleared.
    if (!QFile::setPermissions(packagePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCWarning(lcPatchAgent) << "installation not started: package cannot be made executable";
        return false;
    }

    // The order is positional for the updater. The ids are joined with commas, e.g. "1203,1207".
    const QStringList arguments{m_productInfo.getProductName(), m_productInfo.getOrganizationName(), packagePath,
                                applicationFilePath, pids.join(QLatin1Char(','))};
    if (!QProcess::startDetached(m_updaterPath, arguments)) {
        qCWarning(lcPatchAgent) << "installation not started: the updater did not start";
        return false;
    }
    // Emitted only after startDetached succeeded; the manager turns it into its own updaterStarted
    // transition.
    emit updaterStarted();
    return true;
}

} // namespace mervik::updater

#include "moc_UpdaterLauncher.cpp"
