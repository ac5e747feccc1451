// One attempt of a download up to a complete ".partial" file: the download-info request and its
// checks, then the ranged transfer with its resume rules and the inactivity time-out.
#include "CloudDownloadManager.h"
#include "CloudDownloadSupport.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "MaterializationCrashPoint.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "VespiraIdentity.h"
#include "VespiraLog.h"
#include "VespiraTls.h"

#include <TarsilonRedaction.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

using namespace ResourceCenterVespira;
using namespace CloudDownloadSupport;
namespace Nav = CloudDownloadNavigation;

namespace {

// The object name given to each transfer's inactivity timer, which is created as a child of its
// reply.
const char kInactivityTimer[] = "tarsilonTransferInactivity";

// A member of the answer as text: a string trimmed, a number as its integer, else empty.
QString answerText(const QJsonObject& o, const char* key)
{
    // A number is truncated toward zero: 12.9 gives "12". Any other type, or a missing key, gives
    // an empty string, so the caller falls back to the task's own value.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(static_cast<qint64>(v.toDouble()));
    return QString();
}

qint64 answerSize(const QJsonObject& o)
{
    // A numeric string such as " 4096 " gives 4096; text that does not parse gives 0, which
    // handleDownloadInfo treats as "no size" and replaces with the task's size.
    const QJsonValue v = o.value(QLatin1String("size"));
    if (v.isDouble())
        return static_cast<qint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

bool answerFlag(const QJsonObject& o, const char* key)
{
    // Only "true", "1" or "yes" (any case, trimmed) count as true for a string; a missing key
    // counts as false.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    if (v.isString()) {
        const QString t = v.toString().trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
    }
    return false;
}

// Only an absolute https URL with a host is fetched: the network stack also serves file: and qrc:.
bool isFetchableUrl(const QString& text)
{
    // Tolerant parsing accepts loosely written URLs, but the https scheme (in any case) and a
    // non-empty host are still required.
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    // Anything that is not a regular file, including a missing path, counts as 0 bytes, so no
    // partial data is assumed.
    return info.isFile() ? info.size() : 0;
}

// A 206 continues the partial file only when its Content-Range starts at the resume offset and its
// complete length (when given) is the one the download-info announced.
bool rangeContinues(const QNetworkReply* reply, qint64 offset, qint64 knownSize)
{
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
    if (!m.hasMatch() || m.captured(1).toLongLong() != offset)
        return false;
    if (m.captured(3) != QLatin1String("*") && knownSize > 0 && m.captured(3).toLongLong() != knownSize)
        return false;
    return true;
}

} // namespace

Error CloudDownloadManager::sessionError() const
{
    // When the session is the adapter, its own error is returned as it is, and the signed-in check
    // below is skipped.
    if (auto* adapter = qobject_cast<ResourceCenterVespiraSessionAdapter*>(m_session.data()))
        return adapter->sessionError();
    if (!m_session || m_session->sessionSnapshot().state != SignedIn)
        return failure(QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again."));
    return Error();
}

// ---- download-info ----------------------------------------------------------------------------------

bool CloudDownloadManager::takeTaskLockOrFail(const TaskRef& task)
{
    // The flag is cleared again whenever the lock is taken, so an attempt that regains the task
    // writes its record once more.
    Error lockError;
    if (!acquireTaskLock(task, &lockError)) {
        // Another process owns the task: this one must not write its record.
        task->recordWritesSuspended = true;
        updateTaskStatus(task, Failed, lockError);
        return false;
    }
    task->recordWritesSuspended = false;
    return true;
}

void CloudDownloadManager::beginResolve(const TaskRef& task, bool preservePartial)
{
    if (!task)
        return;
    Task& t = *task;
    if (!takeTaskLockOrFail(task))
        return;
    // The token is created once and then kept across retries of the same task.
    if (t.attemptToken.isEmpty())
        t.attemptToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A file that failed its integrity check is not resumed: the next transfer starts from byte 0.
    t.rangeRestart = false;
    // The previous error is read before it is cleared below, so a checksum or size failure of the
    // last attempt (stopOversizedTransfer sets the latter) makes the next transfer drop its file.
    t.discardPartial = t.error.code == QLatin1String("DOWNLOAD_CHECKSUM_MISMATCH")
                       || t.error.code == QLatin1String("DOWNLOAD_SIZE_MISMATCH");
    t.pauseRequested = false;
    t.stopRequested = false;
    t.error = Error();
    t.transferError = Error();
    // -1 marks an unknown total until the download-info answer gives a size.
    t.bytesTotal = t.file.size >= 1 ? t.file.size : -1;
    t.bytesReceived = preservePartial ? fileSize(t.partialFilePath) : 0;
    t.smoothedBytesPerSecond = -1;
    // The speed sample restarts from the bytes already on disk, so a resumed file does not count
    // as instant throughput.
    t.speedSampleBytes = t.bytesReceived;
    t.speedSampleMsec = m_clock();
    // A fresh attempt clears the staging area first; if that cleanup fails, nothing is requested
    // from the network.
    if (!preservePartial) {
        cleanupTaskStaging(task);
        if (t.cleanupError.isFailure()) {
            updateTaskStatus(task, Failed, t.cleanupError);
            return;
        }
    }
    Nav::logDownloadEvent(Nav::resolveRequested(t, preservePartial));
    const Error auth = sessionError();
    if (auth.isFailure()) {
        Nav::logDownloadEvent(Nav::resolveAuthFailed(t.taskId, auth));
        updateTaskStatus(task, Failed, auth);
        return;
    }
    // updateTaskStatus can leave the task Failed; in that case no request is sent.
    updateTaskStatus(task, Resolving, Error());
    if (t.status == Failed)
        return;
    auto* adapter = qobject_cast<ResourceCenterVespiraSessionAdapter*>(m_session.data());
    if (!adapter) {
        updateTaskStatus(task, Failed, failure(QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again.")));
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fid"), t.file.fid);
    QPointer<CloudDownloadManager> self(this);
    // Each resolve bumps the serial. An answer is handled only when its serial is still the newest
    // and the manager still exists, so an earlier request's late answer is dropped.
    const quint64 serial = ++t.resolveSerial;
    adapter->getJson(QStringLiteral("/data-files/actions/download-info"), query, t.orgCode,
                     [self, task, serial](const QJsonObject& root, const Error& error, int) {
                         if (self && task->resolveSerial == serial)
                             self->handleDownloadInfo(task, root, error);
                     });
}

void CloudDownloadManager::handleDownloadInfo(const TaskRef& task, const QJsonObject& answer, const Error& error)
{
    if (!task)
        return;
    Task& t = *task;
    // An answer for a stopped task, or for a task object that m_tasks no longer maps to this id,
    // is ignored.
    if (t.stopRequested || m_tasks.value(t.taskId) != task)
        return;
    if (t.pauseRequested) {
        updateTaskStatus(task, Paused, Error());
        return;
    }
    // The payload is the "data" object when that is a non-empty object; otherwise the whole answer
    // is used, so {"data":{}} falls back to the top level.
    const QJsonObject data = answer.value(QLatin1String("data")).isObject()
                                     && !answer.value(QLatin1String("data")).toObject().isEmpty()
                                 ? answer.value(QLatin1String("data")).toObject()
                                 : answer;
    // The error is checked only after the payload is chosen, so the log can list the keys of both
    // levels.
    if (error.isFailure()) {
        Nav::logDownloadEvent(Nav::downloadInfoFailed(t.taskId, t.file.fid, error, answer.keys(), data.keys()));
        updateTaskStatus(task, Failed, error);
        return;
    }
    const auto orTask = [](const QString& value, const QString& fallback) { return value.isEmpty() ? fallback : value; };
    // The fid, name, md5, type and size fall back to the task's values, but the URL has no
    // fallback: a missing downloadUrl always fails.
    const QString fid = orTask(answerText(data, "fid"), t.file.fid);
    QString name = answerText(data, "fileName");
    if (name.isEmpty())
        name = answerText(data, "name");
    name = orTask(name, t.file.name);
    const QString url = answerText(data, "downloadUrl");
    const QString md5 = orTask(answerText(data, "md5"), t.file.md5);
    const QString fileType = orTask(answerText(data, "fileType"), t.file.fileType);
    qint64 size = answerSize(data);
    if (size < 1)
        size = t.file.size;
    const bool folder = answerFlag(data, "folder") || answerFlag(data, "isFolder");

    Error invalid;
    // The checks run in order and the first failure wins. A fid that differs from the task's, or a
    // URL that is not fetchable, is reported before any type or size problem.
    if (fid != t.file.fid || url.isEmpty() || !isFetchableUrl(url))
        invalid = failure(QStringLiteral("DOWNLOAD_INFO_INVALID"), QStringLiteral("Vespira download-info response is incomplete."));
    else if (folder || fileType != QLatin1String("01"))
        invalid = failure(QStringLiteral("DOWNLOAD_FILE_UNSUPPORTED"), QStringLiteral("Vespira folders cannot be downloaded."));
    else if (size < 1)
        invalid = failure(QStringLiteral("DOWNLOAD_INFO_INCOMPLETE"),
                            QStringLiteral("Vespira download-info does not contain file size."));
    else if (!t.expectedCloudVersion.isEmpty() && makeCloudVersion(fid, md5, size) != t.expectedCloudVersion)
        invalid = failure(QStringLiteral("RECENT_DOWNLOAD_VERSION_UNAVAILABLE"),
                            QStringLiteral("The saved Vespira version is no longer available."));
    if (invalid.isFailure()) {
        Nav::logDownloadEvent(
            Nav::downloadInfoInvalid(t, invalid, fid, fileType, folder, size, md5.isEmpty(), url.isEmpty(), data.keys()));
        updateTaskStatus(task, Failed, invalid);
        return;
    }

    // The cloud version is built from t.file.fid, which the check above proved equal to the
    // answer's fid.
    t.infoFid = fid;
    t.infoFileName = name;
    t.infoDownloadUrl = url;
    t.infoMd5 = md5;
    t.file.md5 = md5;
    t.infoFileType = fileType;
    t.infoSizeBytes = size;
    t.file.size = size;
    t.infoIsFolder = folder;
    t.cloudVersion = makeCloudVersion(t.file.fid, md5, size);
    const QString safe = sanitizeFileName(name, t.file.fid);
    t.versionKey = hashedName(QStringLiteral("version"), t.cloudVersion);
    // The partial file takes the sanitized name plus ".partial", so a name change between answers
    // points at a different partial file.
    t.partialFilePath = QDir(t.partialDirectory).filePath(safe + QStringLiteral(".partial"));
    t.completeDirectory = QDir(t.stagingDirectory).filePath(QStringLiteral("complete"));
    t.destinationDirectory = destinationDirectory(t.orgName, t.orgCode, t.siteName, t.siteId, t.dataSetName,
                                                  t.dataSetId, name, t.file.fid, t.rootDirectory);
    // The destination file path stays empty when destinationDirectory refused a folder outside the
    // root.
    t.destinationFilePath = t.destinationDirectory.isEmpty() ? QString() : QDir(t.destinationDirectory).filePath(safe);
    t.versionLockPath = QDir(t.rootDirectory)
                            .filePath(QStringLiteral(".locks/%1-%2-%3.lock").arg(t.accountKey, t.resourceKey, t.versionKey));
    t.bytesTotal = size;
    // bytesReceived now reflects any partial file already kept for this name.
    t.bytesReceived = fileSize(t.partialFilePath);
    if (md5.isEmpty())
        Nav::logDownloadEvent(Nav::downloadInfoChecksumMissing(t));
    Nav::logDownloadEvent(Nav::downloadInfoSucceeded(t, safe, t.bytesReceived));

    qint64 copySize = -1;
    // An existing finished copy of the same version ends the task at once, after the staging area
    // is cleaned.
    const QString completed = findCompletedCopyForTask(task, &copySize);
    if (!completed.isEmpty()) {
        t.openableFilePath = completed;
        t.bytesReceived = t.bytesTotal = copySize;
        cleanupTaskStaging(task);
        updateTaskStatus(task, Downloaded, Error());
        return;
    }
    // An already downloaded archive skips the transfer and goes straight to materialization with
    // an empty manifest.
    const QString archive = findDownloadedArchiveForTask(task, &copySize);
    if (!archive.isEmpty()) {
        t.bytesReceived = t.bytesTotal = copySize;
        startMaterializeExistingDownload(task, archive, QJsonObject());
        return;
    }
    startTransfer(task);
}

// ---- transfer ---------------------------------------------------------------------------------------

void CloudDownloadManager::startTransfer(const TaskRef& task)
{
    if (!task)
        return;
    Task& t = *task;
    Error error;
    // The staging folder's parent is created as a hidden working folder before the partial folder
    // inside it.
    if (!ensureHiddenDirectory(QFileInfo(t.stagingDirectory).absolutePath(), &error)
        || !ensureDirectory(t.partialDirectory, &error)) {
        Nav::logDownloadEvent(Nav::preparePartialDirFailed(t.taskId, error));
        updateTaskStatus(task, Failed, error);
        return;
    }
    // The version lock is held before the partial file is inspected or removed. Every failure path
    // after this point releases it.
    if (!acquireVersionLock(task, &error, VersionLockWaitMsec)) {
        Nav::logDownloadEvent(Nav::lockFailed(t.taskId, error));
        updateTaskStatus(task, Failed, error);
        return;
    }
    const qint64 kept = fileSize(t.partialFilePath);
    // A file marked for discarding, or one larger than the announced size, is deleted, and the
    // transfer starts from byte 0.
    if (t.discardPartial || (t.infoSizeBytes > 0 && kept > t.infoSizeBytes)) {
        QFile::remove(t.partialFilePath);
        t.discardPartial = false;
    } else if (t.infoSizeBytes > 0 && kept == t.infoSizeBytes) {
        // Everything is on disk already (an interrupted verification): no range is left to ask for.
        t.bytesReceived = kept;
        startVerifyAndCommit(task);
        return;
    }
    // Room for the rest of the announced size, measured by the download folder's health check.
    if (!checkDownloadRoot(t.infoSizeBytes - fileSize(t.partialFilePath), &error, t.rootDirectory, m_folderCheck)) {
        error.stage = QStringLiteral("prepare");
        Nav::logDownloadEvent(Nav::transferFailed(t, error));
        releaseVersionLock(task);
        updateTaskStatus(task, Failed, error);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager();
    QNetworkRequest request(QUrl(t.infoDownloadUrl, QUrl::TolerantMode));
    // NoLessSafeRedirectPolicy refuses a redirect from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setSslConfiguration(tlsConfiguration());
    // The offset is measured again after any removal above, so a discarded file resumes from 0
    // without a Range header.
    t.resumeOffset = fileSize(t.partialFilePath);
    t.bytesReceived = t.resumeOffset;
    t.smoothedBytesPerSecond = -1;
    t.speedSampleBytes = t.bytesReceived;
    t.speedSampleMsec = m_clock();
    if (t.resumeOffset > 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(t.resumeOffset).toLatin1());
    t.fileOpened = false;
    t.transferError = Error();
    QNetworkReply* reply = m_network->get(request);
    reply->setReadBufferSize(TransferReadBufferBytes);
    t.reply = reply;
    updateTaskStatus(task, Downloading, Error());
    // If the status update itself ended in Failed, the request just sent is aborted and the
    // version lock released.
    if (t.status == Failed) {
        reply->abort();
        reply->deleteLater();
        t.reply = nullptr;
        releaseVersionLock(task);
        return;
    }
    // The timer is parented to the reply, so it goes away with it. Being single-shot, it fires
    // only after a full interval without progress, because each progress signal restarts it.
    auto* watch = new QTimer(reply);
    watch->setObjectName(QLatin1String(kInactivityTimer));
    watch->setSingleShot(true);
    watch->setInterval(m_inactivityMsec);
    connect(watch, &QTimer::timeout, this, [this, task] { onTransferInactive(task); });
    watch->start();
    connect(reply, &QNetworkReply::readyRead, this, [this, task] { onTransferReadyRead(task); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, task, watch](qint64 received, qint64 total) {
        watch->start();
        // Progress is applied only once the partial file is open and no error is pending, so a
        // rejected response never moves the counters.
        if (task->reply && task->fileOpened && !task->transferError.isFailure())
            applyTransferProgress(task, received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, task] { onTransferFinished(task); });
}

void CloudDownloadManager::openPartialFile(const TaskRef& task)
{
    Task& t = *task;
    // The file is opened lazily on the first data, because only then is the HTTP status known.
    if (t.fileOpened || !t.reply)
        return;
    const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        t.transferError = failure(QStringLiteral("NETWORK_ERROR"),
                                    QStringLiteral("Vespira file download failed with HTTP %1.").arg(status), status,
                                    QStringLiteral("download"));
        return;
    }
    bool append = false;
    // A 206 whose range does not continue the file is never written.
    if (status == 206 && !rangeContinues(t.reply, t.resumeOffset, t.infoSizeBytes)) {
        Nav::logDownloadEvent(QStringLiteral("download.rangeMismatch taskId=%1 offset=%2 contentRange=%3")
                                  .arg(t.taskId, QString::number(t.resumeOffset),
                                       QString::fromLatin1(t.reply->rawHeader("Content-Range"))));
        // With a resume offset, the file is deleted and rangeRestart is set, so onTransferFinished
        // starts over from byte 0 within the same attempt. With no offset, the mismatch is a plain
        // failure.
        if (t.resumeOffset > 0) {
            // Another range than the one asked for: drop the partial file and ask again from byte 0.
            QFile::remove(t.partialFilePath);
            t.resumeOffset = 0;
            t.bytesReceived = 0;
            t.rangeRestart = true;
        }
        t.transferError = failure(QStringLiteral("NETWORK_ERROR"),
                                    QStringLiteral("Vespira file download answered a range that was not requested."),
                                    status, QStringLiteral("download"));
        return;
    }
    if (t.resumeOffset > 0) {
        // A 200 answer to a ranged request carries the whole body, so the kept bytes are dropped
        // and the file is truncated below.
        append = status == 206;
        if (!append) {
            // The server ignored the range: the body starts at byte 0.
            QFile::remove(t.partialFilePath);
            t.resumeOffset = 0;
            t.bytesReceived = 0;
        }
    }
    // Any handle from an earlier response is flushed and released before a new one is opened.
    closePartialFile(t);
    t.partialFile = new QFile(t.partialFilePath);
    if (t.partialFile->open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
        t.fileOpened = true;
        return;
    }
    t.transferError = failure(QStringLiteral("FILE_WRITE_FAILED"),
                                QStringLiteral("Download open failed path=%1 fileError=%2 reason=%3")
                                    .arg(t.partialFilePath, QString::number(int(t.partialFile->error())),
                                         t.partialFile->errorString()),
                                0, QStringLiteral("download"));
}

void CloudDownloadManager::onTransferReadyRead(const TaskRef& task)
{
    Task& t = *task;
    // Once an error is set, or the task is stopped, further data is left unread until the reply is
    // aborted.
    if (t.transferError.isFailure() || t.stopRequested || !t.reply || !t.reply->isReadable())
        return;
    openPartialFile(task);
    if (t.transferError.isFailure()) {
        abortTransferLater(task);
        return;
    }
    if (!t.partialFile || !t.partialFile->isOpen())
        return;
    // Drained straight into the file through one reused buffer: no allocation per chunk.
    if (m_transferBuffer.size() < TransferChunkBytes)
        m_transferBuffer.resize(TransferChunkBytes);
    // The range asked for ends at the announced size: no byte past it reaches the disk.
    const qint64 limit = t.infoSizeBytes;
    bool wrote = false;
    for (;;) {
        // The loop drains everything the reply has buffered; a read of 0 or less ends it.
        const qint64 n = t.reply->read(m_transferBuffer.data(), m_transferBuffer.size());
        if (n <= 0)
            break;
        // The room is measured from the file position, so kept bytes count too. Example: an
        // announced size of 1000, position 900 and 256 bytes read give 100 kept, and the size
        // check stops the transfer. An announced size of 0 or less caps nothing.
        const qint64 room = limit > 0 ? qMax<qint64>(0, limit - t.partialFile->pos()) : n;
        const qint64 kept = qMin(n, room);
        const qint64 written = kept > 0 ? t.partialFile->write(m_transferBuffer.constData(), kept) : 0;
        if (written != kept) {
            t.transferError = failure(QStringLiteral("FILE_WRITE_FAILED"),
                                      QStringLiteral("Download write failed path=%1 requested=%2 written=%3 fileError=%4 reason=%5")
                                          .arg(t.partialFilePath, QString::number(kept), QString::number(written),
                                               QString::number(int(t.partialFile->error())),
                                               t.partialFile->errorString()),
                                      0, QStringLiteral("download"));
            abortTransferLater(task);
            return;
        }
        wrote = wrote || kept > 0;
        // Any byte beyond the announced size ends the transfer as a size mismatch.
        if (kept < n) {
            stopOversizedTransfer(task);
            return;
        }
    }
    // Progress is emitted only when something reached the file.
    if (!wrote)
        return;
    t.bytesReceived = t.partialFile->pos();
    // Once at least half of the total is on disk, an armed crash point flushes the file first, so
    // the half really is on disk when it fires.
    if (t.bytesTotal > 0 && t.bytesReceived * 2 >= t.bytesTotal
        && VespiraMaterialization::crashPointArmed(QStringLiteral("download-transfer-midway"))) {
        t.partialFile->flush();
        VespiraMaterialization::crashPoint(QStringLiteral("download-transfer-midway"));
    }
    emitProgress(task, Error());
}

void CloudDownloadManager::stopOversizedTransfer(const TaskRef& task)
{
    Task& t = *task;
    // Nothing past the announced size stays on disk (a file kept from an earlier attempt included).
    if (t.partialFile->size() > t.infoSizeBytes)
        t.partialFile->resize(t.infoSizeBytes);
    t.bytesReceived = t.partialFile->size();
    const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Nav::logDownloadEvent(QStringLiteral("download.sizeExceeded taskId=%1 announcedBytes=%2 contentLength=%3")
                              .arg(t.taskId, QString::number(t.infoSizeBytes),
                                   QString::fromLatin1(t.reply->rawHeader("Content-Length"))));
    // The "verify" stage marks a size failure, and its DOWNLOAD_SIZE_MISMATCH code makes the next
    // beginResolve discard the partial file.
    t.transferError = failure(QStringLiteral("DOWNLOAD_SIZE_MISMATCH"),
                              QStringLiteral("Downloaded file size does not match Vespira download-info."), status,
                              QStringLiteral("verify"));
    abortTransferLater(task);
}

void CloudDownloadManager::abortTransferLater(const TaskRef& task)
{
    const QPointer<QNetworkReply> reply(task->reply);
    // The abort runs on a later turn of the event loop, not inside the caller's handler. It is
    // skipped when the reply has been deleted or the task has since moved on to another reply.
    QTimer::singleShot(0, this, [task, reply] {
        if (reply && task->reply == reply)
            reply->abort();
    });
}

void CloudDownloadManager::onTransferInactive(const TaskRef& task)
{
    Task& t = *task;
    if (!t.reply || t.reply->isFinished())
        return;
    // An error already set, such as a size mismatch, is kept; the stall only supplies one when
    // none exists.
    if (!t.transferError.isFailure()) {
        const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        t.transferError = failure(QStringLiteral("NETWORK_ERROR"),
                                    QStringLiteral("Vespira file download received no data for %1 ms.").arg(m_inactivityMsec),
                                    status);
    }
    Nav::logDownloadEvent(QStringLiteral("download.transferStalled taskId=%1 bytes=%2/%3 inactivityMsec=%4")
                              .arg(t.taskId, QString::number(t.bytesReceived), QString::number(t.bytesTotal),
                                   QString::number(m_inactivityMsec)));
    abortTransferLater(task);
}

void CloudDownloadManager::closePartialFile(Task& t)
{
    if (!t.partialFile)
        return;
    if (t.partialFile->isOpen()) {
        // A flush failure is recorded only when no earlier error is set. The file is closed and
        // deleted either way, leaving partialFile null.
        if (!t.partialFile->flush() && !t.transferError.isFailure())
            t.transferError = failure(QStringLiteral("FILE_WRITE_FAILED"),
                                        QStringLiteral("Download flush failed path=%1 fileError=%2 reason=%3")
                                            .arg(t.partialFilePath, QString::number(int(t.partialFile->error())),
                                                 t.partialFile->errorString()),
                                        0, QStringLiteral("download"));
        t.partialFile->close();
    }
    delete t.partialFile;
    t.partialFile = nullptr;
}

void CloudDownloadManager::onTransferFinished(const TaskRef& task)
{
    Task& t = *task;
    if (!t.reply)
        return;
    // Bytes still buffered in the reply are drained into the file before the result is read.
    onTransferReadyRead(task);
    QNetworkReply* reply = t.reply;
    const int networkError = int(reply->error());
    const QString errorText = TarsilonRedaction::redactSecrets(reply->errorString());
    // The status and error are read before the reply is scheduled for deletion and detached from
    // this manager.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->disconnect(this);
    reply->deleteLater();
    t.reply = nullptr;
    closePartialFile(t);
    // A stopped task ends here silently, and its status is not changed.
    if (t.stopRequested)
        return;
    if (t.rangeRestart) {
        // The partial file is gone; the restart from byte 0 belongs to this same attempt.
        t.rangeRestart = false;
        t.transferError = Error();
        // A restart that meets a pending pause falls through with a cleared error, so the task
        // becomes Paused below.
        if (!t.pauseRequested) {
            startTransfer(task);
            return;
        }
    }
    // Checked in order: a recorded transfer error first, then a pause, then success. A pause that
    // arrives after a write failure still ends as Failed.
    if (t.transferError.isFailure()) {
        Nav::logDownloadEvent(Nav::transferFailed(t, t.transferError));
        releaseVersionLock(task);
        updateTaskStatus(task, Failed, t.transferError);
        return;
    }
    if (t.pauseRequested) {
        releaseVersionLock(task);
        updateTaskStatus(task, Paused, Error());
        return;
    }
    // Success needs both no network error and a status below 400; the received count is then taken
    // from the file on disk before verification.
    if (networkError == QNetworkReply::NoError && status < 400) {
        t.bytesReceived = fileSize(t.partialFilePath);
        startVerifyAndCommit(task);
        return;
    }
    // A cancelled reply (for example after abortTransferLater with no recorded error) is reported
    // as REQUEST_CANCELED, and everything else as NETWORK_ERROR with the redacted reply text.
    const Error ended = failure(networkError == QNetworkReply::OperationCanceledError ? QStringLiteral("REQUEST_CANCELED")
                                                                                         : QStringLiteral("NETWORK_ERROR"),
                                    QStringLiteral("%1 (HTTP %2, qtNetworkError=%3)")
                                        .arg(errorText, QString::number(status), QString::number(networkError)),
                                    status);
    Nav::logDownloadEvent(Nav::transferFailed(t, ended));
    releaseVersionLock(task);
    updateTaskStatus(task, Failed, ended);
}
