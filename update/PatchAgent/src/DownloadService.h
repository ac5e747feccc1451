#pragma once

#include "PackageDigest.h"

#include <PatchAgent/UpgradeRecords.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

class QThread;
namespace httplib { class SSLClient; }

namespace mervik::updater {

// What ".download_state.json" says about a partial package; empty or 0 when there is no usable file.
struct DownloadState
{
    QString url;
    QString filePath;
    qint64 totalSize = 0;
    qint64 downloadedSize = 0;
    QString checksum;
};

// One ranged GET per attempt, on the download thread. The file is written only here, in blocks of
// 256 KiB; progress is reported after each block has been written. The stop flag may be set from any thread: it aborts the
// running exchange at once, and the attempt then ends without any signal.
class DownloadWorker : public QObject
{
    Q_OBJECT
public:
    DownloadWorker() = default;

    // Sets the stop flag. Any thread.
    void stopDownload();
    // Clears the stop flag; called by the owner before it posts an attempt, so that a stop between
    // the post and the attempt's start is not lost.
    void arm() { m_stop.store(false); }
    // Read time-out of the exchanges in seconds; 0 (the default) keeps it equal to the connect bound.
    // Any thread; taken by the next attempt.
    void setReadTimeoutSec(int seconds) { m_readTimeoutSec.store(seconds); }

public slots:
    // A file error (open, cut, position, write) emits errorOccurred(FileOperationError) and ends the
    // attempt; a failed exchange emits downloadFinished(false) and then errorOccurred(NetworkError); an
    // answer longer than totalSize is cut at its first byte past it, never written, and emits
    // downloadFinished(false) and then errorOccurred(FileSizeError).
    void startDownload(QString url, QString savePath, qint64 startByte, qint64 totalSize);

signals:
    void progressChanged(qint64 downloaded);
    void downloadFinished(bool success);
    void errorOccurred(mervik::updater::UpgradeError error);

private:
    bool setClient(httplib::SSLClient* client);

    std::atomic_bool m_stop{false};
    std::atomic_int m_readTimeoutSec{0};
    std::mutex m_clientMutex;
    httplib::SSLClient* m_client = nullptr; // the running exchange's client, owned by startDownload; m_clientMutex
};

// Downloads one package into a private (0700) folder, resumes after any cut from ".download_state.json"
// beside it, and validates the result (size and a non-empty MD5) off the owner's thread. Lives on the
// owner's thread; its signals are emitted there. Retrying is the caller's decision.
class DownloadService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStopWaitMs = 5000;
    static constexpr qint64 kStateSaveStep = 1024 * 1024;

    explicit DownloadService(QObject* parent = nullptr);
    ~DownloadService() override;

    // Starts or resumes a download. Does nothing while an attempt or a check runs. A size of 0 or less,
    // an empty checksum, a folder without free space for the bytes still to come or a file that cannot
    // be prepared fails with errorOccurred, posted to the owner's thread. An answer longer than
    // totalSize fails with FileSizeError; the partial file and its state file are then deleted.
    void startDownload(const QString& url, const QString& filePath, qint64 totalSize);
    // Stops the transfer (waiting at most kStopWaitMs), deletes the package and the state file and emits
    // downloadCancelled; nothing when already cancelled.
    void cancelDownload();
    void setChecksum(const QString& md5) { m_checksum = md5; }
    // Tests that hold a transfer on purpose lengthen the read time-out, so a starved machine does not
    // end the held transfer before the test acts on it.
    void setReadTimeoutForTesting(int seconds);
    // Size and MD5 of the package file against the expected ones, on the calling thread.
    bool verifyChecksum() const;
    // The same on a thread of its own; `done` runs on the owner's thread, unless a start or a cancel
    // came first. A verified package's state file is deleted.
    void verifyChecksumAsync(std::function<void(bool)> done);

    QString checksum() const { return m_checksum; }
    QString filePath() const { return m_filePath; }
    qint64 totalSize() const { return m_totalSize; }
    bool isBusy() const;
    // The state file of the current package folder; empty while no package path is set.
    QString stateFilePath() const;

signals:
    void downloadedSizeChanged(qint64 downloaded);
    void downloadFinished(bool success);
    void downloadCancelled();
    void errorOccurred(mervik::updater::UpgradeError error);

public slots:
    void onProgressChanged(qint64 downloaded);
    void onDownloadFinished(bool success);

private:
    void onWorkerError(const UpgradeError& error);
    void resumeOrRestart();
    DownloadState loadState();
    void saveState();
    void removeStateFile();
    bool prepareFile(const QString& filePath, qint64 totalSize);
    void failLater(UpgradeError::ErrorCode code);
    bool stopThread();

    DownloadWorker* m_worker = nullptr; // no parent; lives on m_thread, deleted with deleteLater
    QThread* m_thread = nullptr;        // child
    QString m_url;
    QString m_filePath;
    QString m_checksum;
    qint64 m_totalSize = 0;
    qint64 m_downloadedSize = 0;
    qint64 m_startByte = 0;
    qint64 m_lastSavedSize = 0;
    bool m_cancelled = false;
    bool m_stateFileBusy = false;
    PackageCheckJob m_check;
};

} // namespace mervik::updater
