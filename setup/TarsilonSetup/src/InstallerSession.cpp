// The installer session: its folders, the log files of a run, the pre-run records, the diagnostic snapshot,
// and the removal of the session folder.
#include <TarsilonSetup/InstallerWizard.h>

#include <TarsilonSetup/SetupTranslation.h>

#include "SetupText.h"

#include <os/DisplayWatch.h>
#include <os/Elevation.h>
#include <os/KnownFolders.h>
#include <os/PrivateFolder.h>
#include <os/StopSignals.h>
#include <os/TemporaryBase.h>
#include <os/TreeRemoval.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tarsilon::os::KnownFolders;
using tarsilon::os::TreeRemoval;

namespace {

// The name a session folder has while it is made.
constexpr char kSessionMakingPrefix[] = ".session-making-";

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
}

void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

QJsonArray toJsonArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

QString frontendLogPathFor(const QString& backendLogPath)
{
    if (backendLogPath.isEmpty())
        return {};
    const QFileInfo info(backendLogPath);
    return QDir(info.absolutePath()).filePath(QStringLiteral("bootstrapper_%1.log").arg(info.completeBaseName()));
}

bool removePathNoFollow(const QString& path)
{
    const TreeRemoval::PathAttributes attributes = TreeRemoval::inspect(path);
    if (attributes.errorNumber != 0)
        return false;
    if (!attributes.exists)
        return true;
    if (attributes.isReparsePoint())
        return false;
    if (attributes.isDirectory)
        return TreeRemoval::removeTree(path).ok();
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

// Folders.

bool temporaryFolderIsOwn(const QString& base)
{
    struct stat st {};
    return ::stat(QFile::encodeName(base).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 022) == 0;
}

void InstallerWizard::renewSharedInstallerFolderName()
{
    m_sharedInstallerFolderName = QStringLiteral("%1_Installer-%2-%3")
                                      .arg(m_manifest.productKey, QString::number(::geteuid()),
                                           QUuid::createUuid().toString(QUuid::Id128).left(12));
}

QString InstallerWizard::installerTemporaryFolder() const
{
    // Empty when the temporary folder is unknown, so that no path handed to another program is ever relative
    // to a working folder.
    const QString temp = KnownFolders::temp();
    if (!QDir::isAbsolutePath(temp))
        return {};
    if (temporaryFolderIsOwn(temp))
        return QDir(temp).filePath(m_manifest.productKey + QStringLiteral("_Installer"));
    return QDir(temp).filePath(m_sharedInstallerFolderName);
}

QString InstallerWizard::sessionDirectory() const
{
    const QString folder = installerTemporaryFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(m_sessionName);
}

QString InstallerWizard::temporaryLogDirectory() const
{
    const QString folder = installerTemporaryFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("Logs"));
}

QString InstallerWizard::installLogDirectory() const
{
    const QString machineRoot = KnownFolders::machineDataRoot();
    if (machineRoot.isEmpty() || m_manifest.productKey.isEmpty())
        return {};
    return QDir::cleanPath(machineRoot + QLatin1Char('/') + m_manifest.productKey + QLatin1Char('/')
                           + m_manifest.logRootFolderName + QLatin1Char('/') + m_manifest.installLogFolderName);
}

QString InstallerWizard::installLogFilePath(const QString& kind, const QString& fallbackName,
                                            const QString& fallbackFolder) const
{
    const QString folder = installLogDirectory();
    if (!folder.isEmpty() && QDir().mkpath(folder))
        return QDir(folder).filePath(QStringLiteral("%1_%2.log").arg(kind, timeStamp()));
    return QDir(fallbackFolder).filePath(fallbackName);
}

// The folder of a log file, created; below the temporary folder only inside the private installer folder,
// so no other account can redirect the wizard's files.
static bool makeLogFolder(const QString& filePath, const QString& privateRoot)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if ((folder == privateRoot || folder.startsWith(privateRoot + QLatin1Char('/')))
        && !tarsilon::os::makePrivateFolder(privateRoot))
        return false;
    return QDir().mkpath(folder);
}

bool InstallerWizard::createSessionDirectory()
{
    if (m_manifest.productKey.isEmpty() || sessionDirectory().isEmpty())
        return false;
    // A session this wizard holds stays held: its lock goes only with the session or at the wizard's end.
    // Another installer that ends at the same time may remove the shared parent once it is empty,
    // between its creation here and the session's: then the parent is made again. In a shared temporary
    // folder another account may have taken the parent's name meanwhile: then another name is drawn.
    // A parent that is not a private folder of this user fails every attempt.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const QString session = sessionDirectory();
        const QString parent = QFileInfo(session).absolutePath();
        if (!tarsilon::os::makePrivateFolder(parent)) {
            struct stat st {};
            if (!temporaryFolderIsOwn(QFileInfo(parent).absolutePath())
                && ::lstat(QFile::encodeName(parent).constData(), &st) == 0
                && (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()))
                renewSharedInstallerFolderName();
            continue;
        }
        const QByteArray parentPath = QFile::encodeName(parent);
        const int parentFd = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (parentFd < 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        const QByteArray name = QFile::encodeName(m_sessionName);
        struct stat st {};
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ::close(parentFd);
            return false;
        }
        // Held before it has its name, so no sweep ever takes it for one left over.
        int lock = -1;
        const QByteArray made = tarsilon::os::makeLockedFolder(
            parentFd, QByteArray(kSessionMakingPrefix),
            [&name](int tries) { return tries == 0 ? name : QByteArray(); }, LOCK_EX, &lock);
        const int error = errno;
        if (made.isEmpty()) {
            ::close(parentFd);
            if (error == ENOENT)
                continue;
            return false;
        }
        const int mark = ::openat(lock, kSessionInUse, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mark < 0) {
            (void)TreeRemoval::removeTreeAt(parentFd, made, lock, parentPath);
            ::close(parentFd);
            return false;
        }
        ::close(mark);
        ::close(parentFd);
        // A lock still held is that of a session removed by someone else.
        if (m_sessionLock >= 0)
            ::close(m_sessionLock);
        m_sessionLock = lock;
        return true;
    }
    return false;
}

void InstallerWizard::releaseSessionLock(bool keepSession)
{
    if (m_sessionLock < 0)
        return;
    // A session let go on purpose (kept for its diagnostics, its record, or a run left going) loses its mark.
    if (keepSession)
        (void)::unlinkat(m_sessionLock, kSessionInUse, 0);
    ::close(m_sessionLock);
    m_sessionLock = -1;
}

QStringList InstallerWizard::ownInstallerFolders() const
{
    // The installer folder of an own temporary folder, and those of runs in a shared one; this account's only.
    QStringList folders;
    const QDir temp(KnownFolders::temp());
    const QFileInfoList found = temp.entryInfoList({m_manifest.productKey + QStringLiteral("_Installer"),
                                                    m_manifest.productKey + QStringLiteral("_Installer-%1-*").arg(::geteuid())},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& installer : found) {
        if (installer.ownerId() == ::geteuid())
            folders << installer.absoluteFilePath();
    }
    return folders;
}

// Each of `installers` (this account's installer folders), opened and checked (no link, no mount point, this
// account's), with the names of its sessions and of folders left while being made.
static void visitSessionFolders(const QStringList& installers,
                                const std::function<void(int parentFd, const QByteArray& installerPath,
                                                         const QList<QByteArray>& names)>& visit)
{
    static const QRegularExpression sessionName(
        QStringLiteral("\\Asession-[0-9]+-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    for (const QString& installer : installers) {
        // Nothing is entered below a mount point.
        if (TreeRemoval::inspect(installer).isReparsePoint())
            continue;
        const QByteArray installerPath = QFile::encodeName(installer);
        const int parentFd = ::open(installerPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (parentFd < 0)
            continue;
        struct stat parentStat {};
        if (::fstat(parentFd, &parentStat) != 0 || parentStat.st_uid != ::geteuid()) {
            ::close(parentFd);
            continue;
        }
        QList<QByteArray> names;
        for (const QString& entry : QDir(installer).entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
            if (entry.startsWith(QLatin1String(kSessionMakingPrefix)) || sessionName.match(entry).hasMatch())
                names.append(QFile::encodeName(entry));
        }
        visit(parentFd, installerPath, names);
        ::close(parentFd);
    }
}

void InstallerWizard::removeLeftOverSessions() const
{
    const QString temp = KnownFolders::temp();
    if (m_manifest.productKey.isEmpty() || !QDir::isAbsolutePath(temp)
        || tarsilon::os::TemporaryBase::closedFolder(QFile::encodeName(temp)).isEmpty())
        return;
    visitSessionFolders(ownInstallerFolders(), [](int parentFd, const QByteArray& installerPath,
                                                  const QList<QByteArray>& names) {
        bool removed = false;
        for (const QByteArray& name : names) {
            const bool making = name.startsWith(kSessionMakingPrefix);
            // Held neither by its wizard nor by the backend it started (which holds it until it and what it
            // started have ended); not let go on purpose (it keeps its mark); no record later starts read.
            const int fd = tarsilon::os::openUnheldFolder(parentFd, name);
            if (fd < 0)
                continue;
            struct stat mark {};
            const bool leftOver = making
                                  || (::fstatat(fd, kSessionInUse, &mark, AT_SYMLINK_NOFOLLOW) == 0
                                      && ::faccessat(fd, "recovery.json", F_OK, AT_SYMLINK_NOFOLLOW) != 0);
            if (!leftOver) {
                ::close(fd);
                continue;
            }
            removed = TreeRemoval::removeTreeAt(parentFd, name, fd, installerPath).ok() || removed;
        }
        // An installer folder left empty goes, as at a run's end.
        if (removed)
            (void)::rmdir(installerPath.constData());
    });
}

void InstallerWizard::settleEarlierUninstallRecords()
{
    const QString temp = KnownFolders::temp();
    if (m_manifest.productKey.isEmpty() || !QDir::isAbsolutePath(temp))
        return;
    visitSessionFolders(ownInstallerFolders(), [this](int parentFd, const QByteArray& installerPath,
                                                      const QList<QByteArray>& names) {
        for (const QByteArray& name : names) {
            // A live wizard's session, this one's included, is its own to settle; one whose backend still
            // runs (it holds the session) says what stands until that backend has ended.
            const int fd = name.startsWith(kSessionMakingPrefix) ? -1 : tarsilon::os::openUnheldFolder(parentFd, name);
            if (fd < 0)
                continue;
            if (::unlinkat(fd, "recovery.json", 0) == 0)
                appendFrontendLog(QStringLiteral("Earlier uninstall record settled. session=%1")
                                      .arg(QFile::decodeName(installerPath + '/' + name)));
            ::close(fd);
        }
    });
}

bool InstallerWizard::removeInstallerSessionDirectory()
{
    const QString session = QDir::cleanPath(sessionDirectory());
    const QString parent = QFileInfo(session).absolutePath();
    if (QFileInfo(session).fileName() != m_sessionName || parent != QDir::cleanPath(installerTemporaryFolder()))
        return false;
    // No symbolic link on the way down to the session folder. Mount points above it are ordinary here
    // (the temporary folder is often one); the removal itself never enters one.
    for (QString path = parent;; path = QFileInfo(path).absolutePath()) {
        if (TreeRemoval::inspect(path).isSymLink)
            return false;
        if (QFileInfo(path).absolutePath() == path)
            break;
    }
    if (!removePathNoFollow(session))
        return false;
    releaseSessionLock(false);
    // The session is gone. The shared parent goes too when it is empty; other installers may add their
    // sessions to it or remove it at any moment, so a parent that is not empty or no longer there is no
    // failure.
    if (::rmdir(QFile::encodeName(parent).constData()) == 0)
        return true;
    return errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT;
}

bool InstallerWizard::programEnding()
{
    return tarsilon::os::DisplayWatch::displayLost() || tarsilon::os::StopSignals::received() != 0;
}

QString InstallerWizard::programEndCause()
{
    const int signo = tarsilon::os::StopSignals::received();
    return signo != 0 ? QStringLiteral("signal %1").arg(signo) : QStringLiteral("display lost");
}

void InstallerWizard::leaveRunAtProgramEnd()
{
    const bool runEnded = waitForRunAtProgramEnd();
    // The Completion page has settled its session and records.
    if (m_page == InstallerWizardPage::Completion)
        return;
    // A session holding a recovery record stays for the next run.
    const bool finished = finishUserDataAtProgramEnd(runEnded);
    if (QFileInfo::exists(sessionFilePath(QStringLiteral("recovery.json"))))
        return;
    // A run left going still writes into its session, which its backend holds until it has ended; the session
    // keeps its mark, so the first start after that end takes it.
    if (!finished) {
        m_sessionLeftWithItsRun = true;
        return;
    }
    m_frontendLogPath.clear();
    (void)removeInstallerSessionDirectory();
}

bool InstallerWizard::waitForRunAtProgramEnd()
{
    QList<QThread*> threads;
    for (QThread* thread : findChildren<QThread*>()) {
        if (!thread->isFinished())
            threads.append(thread);
    }
    if (threads.isEmpty())
        return true;
    bool bounded = false;
    const int boundMs = qEnvironmentVariableIntValue("TARSILON_TEST_STOP_WAIT_MS", &bounded);
    const int bound = bounded && boundMs >= 0 ? boundMs : kProgramEndWaitMs;
    const QString word = installerOperationWord(m_operation);
    appendFrontendLog(QStringLiteral("Program end (%1): waiting for the run under way. operation=%2 threads=%3 boundMsec=%4")
                          .arg(programEndCause(), word)
                          .arg(threads.size())
                          .arg(bound));
    using tarsilon::os::StopSignals;
    const StopSignals::StopWait end = StopSignals::waitInStop(
        [&threads](int sliceMs) {
            for (QThread* thread : threads) {
                if (!thread->wait(QDeadlineTimer(sliceMs)))
                    return false;
            }
            return true;
        },
        bound);
    if (end == StopSignals::StopWait::Done) {
        appendFrontendLog(QStringLiteral("Program end: the run under way has ended. operation=%1").arg(word));
        return true;
    }
    appendFrontendLog(end == StopSignals::StopWait::BoundPassed
                          ? QStringLiteral("Program end: the run under way did not end within %1 ms; it is left running "
                                           "and keeps its session. operation=%2")
                                .arg(bound)
                                .arg(word)
                          : QStringLiteral("Program end: signal %1 ended the wait for the run under way; it is left "
                                           "running and keeps its session. operation=%2")
                                .arg(StopSignals::lastReceived())
                                .arg(word));
    // Nothing waits for them any more: neither the wizard's end nor the process's, which ends by the signal.
    for (QThread* thread : threads) {
        if (!thread->isFinished())
            thread->setParent(nullptr);
    }
    return false;
}

bool InstallerWizard::finishUserDataAtProgramEnd(bool runEnded)
{
    const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
    if (m_operation != InstallerOperation::Uninstall || !clearData || !clearData->isChecked())
        return runEnded;
    if (runEnded && m_runner) {
        // The backend's end came after the event loop: what that end would have started runs here, on a
        // worker waited for as the run was.
        const BackendRunState state = m_runner->runState();
        QString error;
        (void)readOperationResult(&m_operationResult, &error);
        appendFrontendLog(QStringLiteral("Program end: backend finished. operation=uninstall state=%1 exitCode=%2 "
                                         "resultError=%3")
                              .arg(int(state))
                              .arg(m_runner->exitCode())
                              .arg(error));
        if (state != BackendRunState::Finished || !stageCompleted(m_operationResult, QStringLiteral("remove")))
            return true;
        for (const BackendOperationAction& action : m_operationResult.actions) {
            if (action.status == QLatin1String("failed") || action.status == QLatin1String("warning"))
                recordStepWarning(action.stage, action.detail);
        }
        appendFrontendLog(QStringLiteral("Program end: the program was removed; clearing this user's data."));
        auto result = std::make_shared<FinishingStepResult>();
        QThread* worker = QThread::create([step = m_finishingSteps.clearCurrentUserData,
                                           context = finishingStepContext(false), result] {
            *result = runFinishingStep(step, context);
        });
        worker->setParent(this);
        m_finishingResult = result;
        m_finishingClearsUserData = true;
        m_finishingRunning = true;
        worker->start();
        runEnded = waitForRunAtProgramEnd();
    }
    if (!runEnded) {
        // The backend may still remove the program, or the step was cut short: it is recorded as not done.
        if (m_runner || m_finishingRunning) {
            const QJsonObject failure{{QStringLiteral("source"), QStringLiteral("Application data cleanup did not complete.")},
                                      {QStringLiteral("detail"), QStringLiteral("The installer ended before it finished.")}};
            recordStepWarning(QStringLiteral("user_data"),
                              QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("cleanupFailures"), QJsonArray{failure}}})
                                                    .toJson(QJsonDocument::Compact)));
            writeRecoveryRecords();
        }
        return false;
    }
    if (m_finishingRunning && m_finishingClearsUserData && m_finishingResult) {
        for (const QString& line : m_finishingResult->logLines)
            appendFrontendLog(line);
        if (!m_finishingResult->ok)
            recordStepWarning(QStringLiteral("user_data"), m_finishingResult->error);
        appendFrontendLog(QStringLiteral("Program end: this user's data step ended. ok=%1")
                              .arg(m_finishingResult->ok ? QStringLiteral("true") : QStringLiteral("false")));
    } else if (!m_resultPending) {
        return true;
    }
    writeRecoveryRecords();
    return true;
}

// Logs.

void InstallerWizard::appendFrontendLog(const QString& message)
{
    if (m_frontendLogPath.isEmpty())
        return;
    if (!makeLogFolder(m_frontendLogPath, QFileInfo(sessionDirectory()).absolutePath()))
        return;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                         + QLatin1Char(' ') + message + QLatin1Char('\n');
    appendBytes(m_frontendLogPath, line.toUtf8());
}

QString InstallerWizard::frontendLogText() const
{
    QFile file(m_frontendLogPath);
    return !m_frontendLogPath.isEmpty() && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                                          : QString();
}

void InstallerWizard::logDesktopShortcutCheck(const QString& phase, const DesktopShortcut::Plan& planned,
                                              const DesktopShortcut::Result& result, bool selected)
{
    const QString status = !selected            ? QStringLiteral("skipped")
                           : result.succeeded ? QStringLiteral("completed")
                                                : QStringLiteral("failed");
    const QJsonObject record{
        {QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
        {QStringLiteral("operation"), installerOperationWord(m_operation)},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("selected"), selected},
        {QStringLiteral("scope"), QStringLiteral("public_desktop")},
        {QStringLiteral("path"), native(planned.shortcutPath)},
        {QStringLiteral("expectedTarget"), native(planned.targetPath)},
        {QStringLiteral("expectedWorkingDirectory"), native(planned.workingDirectory)},
        {QStringLiteral("expectedIcon"), native(planned.iconPath)},
        {QStringLiteral("actualTarget"), result.actualTarget},
        {QStringLiteral("status"), status},
        {QStringLiteral("errorCode"), result.stage},
        {QStringLiteral("detail"), result.detail},
        {QStringLiteral("backendLog"), native(m_backendLogPath)},
        {QStringLiteral("retryWorkerLog"),
         native(QDir(installLogDirectory()).filePath(QStringLiteral("desktop_shortcut_retry_worker.log")))}};
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    appendFrontendLog(QStringLiteral("Desktop shortcut check: %1").arg(QString::fromUtf8(json)));
    if (!m_desktopShortcutLogPath.isEmpty()
        && makeLogFolder(m_desktopShortcutLogPath, QFileInfo(sessionDirectory()).absolutePath()))
        appendBytes(m_desktopShortcutLogPath, json + "\r\n");
}

void InstallerWizard::logBackendRequestPrepared(const QString& requestFile, const QStringList& deliveryComponents,
                                                const QStringList& tasks)
{
    QStringList featureIds;
    QStringList featureTitles;
    for (const ProductFeature& feature : m_featureModel.features()) {
        if (!feature.included || !m_featureModel.isFeatureSelected(feature.id))
            continue;
        const QString title = productFeatureTitle(feature.id);
        featureIds << feature.id;
        featureTitles << (title.isEmpty() ? tx("未知产品功能") : title);
    }

    QString plannedError;
    const DesktopShortcut::Plan planned = plannedDesktopShortcut(&plannedError);
    QStringList candidates;
    if (!planned.shortcutPath.isEmpty())
        candidates << QStringLiteral("%1:%2").arg(native(planned.shortcutPath),
                                                  QFileInfo::exists(planned.shortcutPath)
                                                      ? QStringLiteral("exists_before_install")
                                                      : QStringLiteral("missing_before_install"));
    const bool desktopIcon = tasks.contains(QStringLiteral("desktopicon"));
    DesktopShortcut::Result result;
    if (desktopIcon) {
        if (!plannedError.isEmpty()) {
            result.stage = QStringLiteral("public_desktop_path");
            result.detail = plannedError;
        } else {
            result = DesktopShortcut::verify(planned);
        }
    }
    logDesktopShortcutCheck(QStringLiteral("before_install"), planned, result, desktopIcon);

    // Who asks: elevation, the request file's mode and the account.
    struct stat st {};
    const bool statted = ::lstat(QFile::encodeName(requestFile).constData(), &st) == 0;
    const int statError = statted ? 0 : errno;
    const auto user = tarsilon::os::Elevation::lookupUser(::geteuid());
    appendFrontendLog(QStringLiteral("Request identity: session=%1 bytes=%2 sha256=%3 elevated=%4 attributes=%5 "
                                     "windowsError=%6 user=%7")
                          .arg(m_sessionName, QString::number(QFileInfo(requestFile).size()),
                               fileSha256Hex(requestFile),
                               tarsilon::os::Elevation::isElevated() ? QStringLiteral("true") : QStringLiteral("false"),
                               statted ? QString::number(st.st_mode, 8) : QStringLiteral("0"),
                               QString::number(statError), user ? user->name : QString()));
    appendFrontendLog(QStringLiteral("Backend setup request prepared. operation=%1 inf=%2 productFeatureIds=\"%3\" "
                                     "productFeatureTitles=\"%4\" deliveryComponents=\"%5\" tasks=\"%6\" "
                                     "desktopiconChecked=%7 contextmenuChecked=%8 desktopShortcutCandidates=\"%9\"")
                          .arg(installerOperationWord(m_operation), native(requestFile),
                               featureIds.join(QLatin1Char(',')), featureTitles.join(QLatin1Char(',')),
                               deliveryComponents.join(QLatin1Char(',')), tasks.join(QLatin1Char(',')),
                               desktopIcon ? QStringLiteral("true") : QStringLiteral("false"),
                               tasks.contains(QStringLiteral("contextmenu")) ? QStringLiteral("true")
                                                                             : QStringLiteral("false"),
                               candidates.join(QLatin1Char(';'))));
}

// The diagnostic snapshot.

void InstallerWizard::captureDiagnostics(bool succeeded)
{
    const bool uninstall = m_operation == InstallerOperation::Uninstall;
    const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
    if (uninstall && clearData && clearData->isChecked()) {
        if (succeeded && !completionNeedsAttention()) {
            // The application data is gone, the logs with it.
            m_diagnosticsDirectory.clear();
            return;
        }
        m_diagnosticsDirectory = sessionFilePath(QStringLiteral("diagnostics"));
    }
    if (!m_frontendLogPath.isEmpty())
        m_diagnosticsFrontendLog = m_frontendLogPath;

    QList<InstallerDiagnostics::SourceEntry> sources;
    auto add = [&sources](const QString& name, const QString& path) { sources.append({name, path, false}); };
    if (!m_backendLogPath.isEmpty())
        add(QStringLiteral("backend.log"), m_backendLogPath);
    if (!m_diagnosticsFrontendLog.isEmpty())
        add(QStringLiteral("frontend.log"), m_diagnosticsFrontendLog);
    if (!m_desktopShortcutLogPath.isEmpty() && !uninstall)
        add(QStringLiteral("desktop_shortcut.log"), m_desktopShortcutLogPath);
    for (const char* name : {"maintenance-close.jsonl", "progress_events.jsonl", "operation_result.json"})
        add(QLatin1String(name), sessionFilePath(QLatin1String(name)));
    if (!uninstall)
        add(QStringLiteral("backend_request.inf"), sessionFilePath(QStringLiteral("backend_request.inf")));
    if (m_retryWorkerRan)
        add(QStringLiteral("retry_worker.log"), sessionFilePath(QStringLiteral("retry_worker_report.jsonl")));

    // Related logs in the log folders and the temporary folders the backend names.
    QStringList roots{installLogDirectory(), temporaryLogDirectory()};
    QFile resultFile(sessionFilePath(QStringLiteral("operation_result.json")));
    if (resultFile.open(QIODevice::ReadOnly)) {
        const QJsonObject root = QJsonDocument::fromJson(resultFile.read(16 << 20)).object();
        for (const QJsonValue& value : root.value(QStringLiteral("diagnosticTempRoots")).toArray()) {
            const QString path = value.toString();
            if (!path.isEmpty() && QDir::isAbsolutePath(path))
                roots << QDir(path).filePath(QFileInfo(installerTemporaryFolder()).fileName() + QStringLiteral("/Logs"));
        }
    }
    QJsonArray search;
    const QList<InstallerDiagnostics::SourceEntry> related = InstallerDiagnostics::collectSources(
        m_relatedLogs, roots,
        {QStringLiteral("ContextMenuRegister.log"), QStringLiteral("ContextMenuUnregister.log"),
         QStringLiteral("ContextMenuCertificate.log")},
        m_runStartedUtc, &search);
    sources += related;

    QJsonObject unfinished;
    for (auto it = m_stepWarnings.cbegin(); it != m_stepWarnings.cend(); ++it)
        unfinished.insert(it.key(), it.value());
    QJsonObject context{
        {QStringLiteral("relatedLogSearch"), search},
        {QStringLiteral("message"), m_resultMessage},
        {QStringLiteral("operationSucceeded"), succeeded},
        {QStringLiteral("session"), m_sessionName},
        {QStringLiteral("operation"), installerOperationWord(m_operation)},
        {QStringLiteral("version"), m_manifest.version},
        {QStringLiteral("backendStatus"), m_operationResult.status},
        {QStringLiteral("installedVersion"), m_installState.version},
        {QStringLiteral("installedDirectory"), m_installState.installDir},
        {QStringLiteral("stateFileExists"), QFileInfo::exists(installStateFilePath(m_stateLocation))},
        {QStringLiteral("pendingStateExists"), QFileInfo::exists(pendingInstallStateFilePath(m_stateLocation))},
        {QStringLiteral("stateLoadError"), m_stateLoadError},
        {QStringLiteral("unfinishedSteps"), unfinished},
        {QStringLiteral("desktopShortcutWarning"), m_desktopShortcutFailed},
        {QStringLiteral("frontendTasks"), toJsonArray(requested.checkedTasks)},
        {QStringLiteral("frontendComponents"), toJsonArray(requested.deliveryComponents)}};
    if (uninstall && !m_uninstallWorkerImagePath.isEmpty())
        context.insert(QStringLiteral("uninstallWorkerPath"), m_uninstallWorkerImagePath);

    m_diagnosticError.clear();
    m_diagnosticMissingItems.clear();
    if (!m_diagnosticsDirectory.isEmpty()) {
        (void)InstallerDiagnostics::captureSnapshot(m_diagnosticsDirectory, sources, context,
                                                    &m_diagnosticMissingItems, &m_diagnosticError);
        return;
    }
    const QString name = QStringLiteral("diagnostics_%1_%2").arg(timeStamp(), m_sessionName);
    // Only below a known folder: a bare name would land in the working folder.
    if (!installLogDirectory().isEmpty()) {
        m_diagnosticsDirectory = QDir(installLogDirectory()).filePath(name);
        if (InstallerDiagnostics::captureSnapshot(m_diagnosticsDirectory, sources, context,
                                                  &m_diagnosticMissingItems, &m_diagnosticError))
            return;
    }
    m_diagnosticsDirectory = temporaryLogDirectory().isEmpty() ? QString() : QDir(temporaryLogDirectory()).filePath(name);
    if (m_diagnosticsDirectory.isEmpty()
        || !makeLogFolder(m_diagnosticsDirectory, QFileInfo(sessionDirectory()).absolutePath())) {
        m_diagnosticError = QStringLiteral("Cannot prepare diagnostic manifest directory: %1").arg(m_diagnosticsDirectory);
        return;
    }
    (void)InstallerDiagnostics::captureSnapshot(m_diagnosticsDirectory, sources, context, &m_diagnosticMissingItems,
                                                &m_diagnosticError);
}
