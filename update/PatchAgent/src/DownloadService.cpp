/*
 * Downloads an update package on a dedicated QThread through a DownloadWorker and keeps a JSON
 * state file next to the package so an interrupted download can resume. startDownload first checks
 * a file already at full size off-thread, then resumeOrRestart decides between resuming and
 * restarting, prepareFile makes room and sizes the file, and the worker is started by a queued
 * call. Worker progress comes back as queued signals that are re-emitted and periodically saved to
 * the state file. Validation is a separate step through verifyChecksumAsync, and cancelDownload
 * stops everything and removes the file and the state.
 */
#include "DownloadService.h"

#include "PatchAgentLog.h"
#include "PrivateFolder.h"
#include "UpgradeMetaTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSaveFile>
#include <QThread>

#include <sys/statvfs.h>

namespace mervik::updater {

namespace {

// One state file per folder, so two packages in the same folder share it.
const QString kStateFileName = QStringLiteral(".download_state.json");

} // namespace

// The worker has no parent so it can move to m_thread; the destructor deletes it.
DownloadService::DownloadService(QObject* parent)
    : QObject(parent)
    , m_worker(new DownloadWorker)
    , m_thread(new QThread(this))
{
    registerUpgradeMetaTypes();
    m_thread->setObjectName(QStringLiteral("PackageDownload"));
    m_worker->moveToThread(m_thread);
    connect(m_worker, &DownloadWorker::progressChanged, this, &DownloadService::onProgressChanged, Qt::QueuedConnection);
    connect(m_worker, &DownloadWorker::downloadFinished, this, &DownloadService::onDownloadFinished,
            Qt::QueuedConnection);
    connect(m_worker, &DownloadWorker::errorOccurred, this, &DownloadService::onWorkerError, Qt::QueuedConnection);
    // Direct, so quit runs on the worker's thread as soon as it finishes and the thread stops
    // after each download, which is what isBusy relies on.
    connect(m_worker, &DownloadWorker::downloadFinished, m_thread, &QThread::quit, Qt::DirectConnection);
}

DownloadService::~DownloadService()
{
    m_check.stop();
    // The worker may only be deleted once its thread has ended, so this waits without a limit if
    // the bounded stop fails.
    if (!stopThread()) {
        qCWarning(lcPatchAgent) << "package download still running at shutdown; waiting for it";
        m_thread->wait();
    }
    delete m_worker;
}

bool DownloadService::isBusy() const
{
    // A running integrity check counts as busy even while no download thread runs.
    return m_thread->isRunning() || m_check.busy();
}

void DownloadService::startDownload(const QString& url, const QString& filePath, qint64 totalSize)
{
    // A second start while busy is ignored silently.
    if (isBusy())
        return;
    m_cancelled = false;
    m_url = url;
    m_filePath = filePath;
    // Sizes of zero or below are refused; the error is emitted from the event loop, after this
    // call returns.
    if (totalSize <= 0) {
        qCWarning(lcPatchAgent) << "package size" << totalSize << "refused";
        failLater(UpgradeError::FileOperationError);
        return;
    }
    m_totalSize = totalSize;
    const QFileInfo file(filePath);
    // A file of exactly the offered size with a known MD5 may be complete; checking it first
    // avoids downloading it again.
    if (file.exists() && file.size() == totalSize && !m_checksum.isEmpty()) {
        // Possibly complete already: check it off this thread, then finish or go on.
        const QString path = m_filePath;
        const QString md5 = m_checksum;
        m_check.start(
            this, [path, totalSize, md5](const std::atomic_bool& stop) { return verifyPackageFile(path, totalSize, md5, &stop); },
            [this](bool complete) {
                // A cancel during the check wins, whatever the result.
                if (m_cancelled)
                    return;
                if (!complete) {
                    resumeOrRestart();
                    return;
                }
                m_downloadedSize = m_totalSize;
                removeStateFile();
                emit downloadedSizeChanged(m_totalSize);
                emit downloadFinished(true);
            });
        return;
    }
    resumeOrRestart();
}

void DownloadService::resumeOrRestart()
{
    const QFileInfo file(m_filePath);
    const bool hasState = QFileInfo::exists(stateFilePath());
    // A package file without a state file is removed, since nothing says how much of it is valid.
    if (file.exists() && !hasState)
        QFile::remove(m_filePath); // a file without state cannot be resumed
    // A state file without its package is discarded too.
    if (!file.exists())
        removeStateFile();

    const DownloadState state = loadState();
    const qint64 onDisk = QFileInfo(m_filePath).exists() ? QFileInfo(m_filePath).size() : -1;
    // Example: state for the same URL and 10 MiB total, 4 MiB downloaded, file on disk 10 MiB
    // (prepareFile sized it) resumes at 4 MiB; a changed URL or size, 0 bytes downloaded or a
    // shorter file restarts from 0.
    const bool fits = state.url == m_url && state.totalSize == m_totalSize && state.downloadedSize > 0
                      && state.downloadedSize < m_totalSize && onDisk >= state.downloadedSize;
    if (fits) {
        m_downloadedSize = m_startByte = state.downloadedSize;
        // The checksum saved with the state replaces the current one when resuming.
        m_checksum = state.checksum;
    } else {
        if (onDisk >= 0)
            QFile::remove(m_filePath);
        m_downloadedSize = m_startByte = 0;
    }
    // Without an MD5 the download could not be validated later, so it is refused before any file
    // work.
    if (m_checksum.trimmed().isEmpty()) {
        qCWarning(lcPatchAgent) << "package has no checksum; not downloaded";
        failLater(UpgradeError::FileValidationError);
        return;
    }
    // Later saves are counted from the resume point.
    m_lastSavedSize = m_downloadedSize;
    if (!prepareFile(m_filePath, m_totalSize))
        return;
    // Armed before the thread starts, ahead of the queued start call.
    m_worker->arm();
    m_thread->start();
    // Invoked by name and queued, so startDownload runs on the worker thread once its event loop
    // is running.
    QMetaObject::invokeMethod(m_worker, "startDownload", Qt::QueuedConnection, Q_ARG(QString, m_url),
                              Q_ARG(QString, m_filePath), Q_ARG(qint64, m_startByte), Q_ARG(qint64, m_totalSize));
    emit downloadedSizeChanged(m_downloadedSize);
}

void DownloadService::setReadTimeoutForTesting(int seconds)
{
    m_worker->setReadTimeoutSec(seconds);
}

void DownloadService::cancelDownload()
{
    // A second cancel does nothing and emits no second downloadCancelled.
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_check.stop();
    removeStateFile();
    // The file is removed even when the thread did not stop in time.
    if (!stopThread())
        qCWarning(lcPatchAgent) << "package download did not stop within" << kStopWaitMs << "ms";
    if (!m_filePath.isEmpty() && QFileInfo::exists(m_filePath))
        QFile::remove(m_filePath);
    emit downloadCancelled();
}

bool DownloadService::stopThread()
{
    // The stop request is made before quitting the event loop, so a worker busy inside its
    // download can end it.
    m_worker->stopDownload();
    if (!m_thread->isRunning())
        return true;
    m_thread->quit();
    // True when the thread ended within kStopWaitMs.
    return m_thread->wait(kStopWaitMs);
}

bool DownloadService::verifyChecksum() const
{
    // Blocks the calling thread while it reads the whole file; verifyChecksumAsync runs the same
    // check off-thread.
    return verifyPackageFile(m_filePath, m_totalSize, m_checksum);
}

void DownloadService::verifyChecksumAsync(std::function<void(bool)> done)
{
    const QString path = m_filePath;
    const qint64 size = m_totalSize;
    const QString md5 = m_checksum;
    m_check.start(
        this, [path, size, md5](const std::atomic_bool& stop) { return verifyPackageFile(path, size, md5, &stop); },
        [this, done = std::move(done)](bool ok) {
            // The state file is kept after a failed check; it is removed only once the package is
            // valid.
            if (ok)
                removeStateFile();
            else
                qCWarning(lcPatchAgent) << "package failed validation";
            done(ok);
        });
}

void DownloadService::onProgressChanged(qint64 downloaded)
{
    // The size is recorded even after a cancel, but then neither emitted nor saved.
    m_downloadedSize = downloaded;
    if (m_cancelled)
        return;
    emit downloadedSizeChanged(downloaded);
    // A save happens only once at least kStateSaveStep bytes have arrived since the last one,
    // which bounds the number of state writes.
    if (downloaded - m_lastSavedSize >= kStateSaveStep) {
        m_lastSavedSize = downloaded;
        saveState();
    }
}

void DownloadService::onDownloadFinished(bool success)
{
    if (m_cancelled)
        return;
    // Saved on success and failure alike, so a later start can resume from the last byte reached.
    saveState();
    // Validation (size and MD5) is the caller's next step: verifyChecksumAsync.
    if (success)
        emit downloadFinished(true);
}

void DownloadService::onWorkerError(const UpgradeError& error)
{
    // A size error ends the download for good: state and file are removed so the next start begins
    // from 0.
    if (error.getErrorCode() == UpgradeError::FileSizeError && !m_cancelled) {
        // A package longer than offered is neither kept nor resumed. The worker has ended its attempt.
        if (!m_thread->wait(kStopWaitMs))
            qCWarning(lcPatchAgent) << "package download did not end within" << kStopWaitMs << "ms";
        removeStateFile();
        if (!m_filePath.isEmpty())
            QFile::remove(m_filePath);
        m_downloadedSize = 0;
    }
    // Every worker error is passed on, the size error included and even after a cancel.
    emit errorOccurred(error);
}

QString DownloadService::stateFilePath() const
{
    if (m_filePath.isEmpty())
        return QString();
    // The state file sits in the package's folder; without a package path there is none.
    return QFileInfo(m_filePath).absolutePath() + QLatin1Char('/') + kStateFileName;
}

DownloadState DownloadService::loadState()
{
    DownloadState state;
    // m_stateFileBusy keeps state-file reads and writes from overlapping; while it is set, an
    // empty default state is returned.
    if (m_stateFileBusy)
        return state;
    m_stateFileBusy = true;
    QFile file(stateFilePath());
    if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
        // Reads at most 64 KiB; a longer or malformed file leaves the state at its defaults, which
        // never passes the resume check.
        const QJsonDocument doc = QJsonDocument::fromJson(file.read(64 * 1024));
        if (doc.isObject()) {
            const QJsonObject o = doc.object();
            state.url = o.value(QLatin1String("url")).toString();
            state.filePath = o.value(QLatin1String("filePath")).toString();
            state.totalSize = o.value(QLatin1String("totalSize")).toVariant().toLongLong();
            state.downloadedSize = o.value(QLatin1String("downloadedSize")).toVariant().toLongLong();
            state.checksum = o.value(QLatin1String("checksum")).toString();
        }
    }
    m_stateFileBusy = false;
    return state;
}

void DownloadService::saveState()
{
    const QString path = stateFilePath();
    if (m_stateFileBusy || path.isEmpty())
        return;
    m_stateFileBusy = true;
    // Sizes are stored as JSON numbers (doubles) and read back through QVariant as 64-bit
    // integers.
    const QJsonObject o{
        {QStringLiteral("url"), m_url},
        {QStringLiteral("filePath"), m_filePath},
        {QStringLiteral("totalSize"), double(m_totalSize)},
        {QStringLiteral("downloadedSize"), double(m_downloadedSize)},
        {QStringLiteral("checksum"), m_checksum},
        {QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(Qt::ISODate)},
    };
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the state only on commit, so a failed
    // write leaves the old state in place; a failure is only logged.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) < 0
        || !file.commit())
        qCWarning(lcPatchAgent) << "cannot write" << path;
    m_stateFileBusy = false;
}

void DownloadService::removeStateFile()
{
    const QString path = stateFilePath();
    // Skipped while another state-file operation is running.
    if (m_stateFileBusy || path.isEmpty())
        return;
    m_stateFileBusy = true;
    if (QFileInfo::exists(path))
        QFile::remove(path);
    m_stateFileBusy = false;
}

bool DownloadService::prepareFile(const QString& filePath, qint64 totalSize)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!ensurePrivateFolder(folder)) {
        failLater(UpgradeError::FileOperationError);
        return false;
    }
    // The bytes still to come must fit: the resize below makes a sparse file and claims none of them.
    struct statvfs fs {};
    // Only the bytes still to come are counted: resuming at 4 MiB of 10 MiB needs 6 MiB.
    const qint64 needed = totalSize - m_startByte;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0
        || qint64(fs.f_bavail) < (needed + qint64(fs.f_frsize) - 1) / qint64(fs.f_frsize)) {
        qCWarning(lcPatchAgent) << "not enough free space for the package:" << needed << "bytes needed in" << folder;
        failLater(UpgradeError::FileOperationError);
        return false;
    }
    QFile file(filePath);
    // A symbolic link at the package path is refused rather than opened.
    if (QFileInfo(filePath).isSymLink() || !file.open(QIODevice::ReadWrite)) {
        qCWarning(lcPatchAgent) << "cannot open" << filePath;
        failLater(UpgradeError::FileOperationError);
        return false;
    }
    // The file takes its full size at once, which is why a resumed file on disk is never shorter
    // than the saved progress.
    if (file.size() != totalSize && !file.resize(totalSize)) {
        qCWarning(lcPatchAgent) << "cannot size" << filePath;
        failLater(UpgradeError::FileOperationError);
        return false;
    }
    return true;
}

void DownloadService::failLater(UpgradeError::ErrorCode code)
{
    // Queued so the error reaches listeners after the current call returns, and not at all if a
    // cancel comes first.
    QMetaObject::invokeMethod(
        this, [this, code] {
            if (!m_cancelled)
                emit errorOccurred(UpgradeError(code));
        },
        Qt::QueuedConnection);
}

} // namespace mervik::updater

#include "moc_DownloadService.cpp"
