#pragma once

#include "VespiraHttp.h"
#include "VespiraRecords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;
class QLockFile;
class QNetworkReply;

// The vocabulary of the download manager: task statuses, the progress record every view receives,
// the task record, the cloud keys and the small JSON readers. Plain values and pure functions.
namespace ResourceCenterVespira {

enum CloudDownloadStatus : int {
    Idle = 0,
    Resolving = 1,
    Downloading = 2,
    Paused = 3,
    Verifying = 4,
    Committing = 5,
    Downloaded = 6,
    Failed = 7,
    Canceled = 8,
    Discarding = 9,
};

// "Idle" … "Discarding"; empty outside 0..9.
QString cloudDownloadStatusName(int status);
// The trimmed name compared exactly; 0 (Idle) for anything else.
int parseCloudDownloadStatus(const QString& name);
// Verifying, Committing, Discarding: shutdown waits for them.
bool isFinalizingStatus(int status);
// Resolving, Downloading: pause and shutdown act on them.
bool isTransferringStatus(int status);

struct CloudDownloadProgress
{
    bool filled = false;
    QString taskId;
    QString entryId;
    int serviceRegion = None;
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString displayName;
    QString resultTypeId;
    QString dataFormatName;
    QString orgName;
    QString siteName;
    QString dataSetName;
    int status = Idle;
    qint64 bytesReceived = 0;
    qint64 bytesTotal = -1;
    qint32 progressPercent = -1;
    MaterializationProgress materialization;
    qint64 bytesPerSecond = -1;
    qint64 remainingSeconds = -1;
    QDateTime attemptStartedAtUtc;
    QString discardRequestId;
    QString targetFilePath;
    QString replacementDirectory;
    QString localPath;
    Error error;

    bool operator==(const CloudDownloadProgress& o) const;
    bool operator!=(const CloudDownloadProgress& o) const { return !(*this == o); }
};

// The per-entry download state of the browsing controller.
struct CloudEntryDownloadState
{
    int state = 0; // 0 none/invalid, 1 downloadable, 2 in progress, 3 paused, 4 failed, 5 downloaded
    int taskStatus = Idle;
    QString localPath;
    MaterializationProgress materialization;

    bool operator==(const CloudEntryDownloadState& o) const
    {
        return state == o.state && taskStatus == o.taskStatus && localPath == o.localPath
               && materialization == o.materialization;
    }
};

// The request block of a download task, prepared before a task exists.
struct CloudDownloadTaskRequest
{
    QString rootDirectory;
    QString rootCanonicalPath;
    QString replacementDirectory;
    QString taskId;
    QString entryId;
    int serviceRegion = None;
    QString accountScopeId;
    QString orgCode;
    QString orgName;
    QString siteId;
    QString siteName;
    QString dataSetId;
    QString dataSetName;
    QString packageDataSetId;
    QString dataPackageId;
    QString packageType;
    QString packageStatus;
    qint64 packageSizeBytes = 0;
    QList<DataFile> packageFiles;
    DataFile file;
    QString dataFormatName;
    QString cloudResourceId;
    QString expectedCloudVersion;
    QStringList replacementDirectoryPaths;
};

// One download: the request block and the manager's bookkeeping. Shared between the task table, pool
// jobs and queued completions; the transfer objects are owned by the manager (null when idle).
struct CloudDownloadTask : CloudDownloadTaskRequest
{
    QString infoFid;
    QString infoFileName;
    QString infoDownloadUrl; // never persisted
    QString infoMd5;
    QString infoFileType;
    qint64 infoSizeBytes = -1;
    bool infoIsFolder = false;
    int status = Idle;
    Error error;
    Error cleanupError;
    Error transferError;
    QJsonObject repairPlan;
    MaterializationProgress materialization;
    bool repairPromptAllowed = false;
    bool repairConfirmationPending = false;
    QString cloudVersion;
    QString registeredStagingCompletionId;
    QString pendingStagingCompletionId;
    QString publishedCompletionId;
    QString publishedDirectoryPath;
    QString publishedDataPath;
    QString attemptToken;
    QString discardJournalId;
    QString discardRequestId;
    bool discardRequested = false;
    bool stagingReleasedToDiscard = false;
    bool recordWritesSuspended = false;
    QString accountKey;
    QString resourceKey;
    QString versionKey;
    QString stagingDirectory;
    QString partialDirectory;
    QString partialFilePath;
    QString completeDirectory;
    QString destinationDirectory;
    QString destinationFilePath;
    QString versionLockPath;
    QString openableFilePath;
    qint64 bytesReceived = 0;
    qint64 bytesTotal = -1;
    qint64 resumeOffset = 0;
    qint64 smoothedBytesPerSecond = -1;
    qint64 speedSampleBytes = 0;
    qint64 speedSampleMsec = 0;
    QDateTime attemptStartedAtUtc;
    qint64 lastNotifiedPercent = -2;
    qint64 lastNotifiedTotal = -2;
    qint64 lastNotifiedSpeed = -2;
    qint64 lastNotifiedRemaining = -2;
    qint64 lastNotificationMsec = 0;
    int lastNotificationStatus = Idle;
    bool notifiedOnce = false;
    bool trailingProgressScheduled = false; // a throttled snapshot is sent once the throttle window ends
    bool pauseRequested = false;
    bool stopRequested = false;
    bool fileOpened = false;
    bool rangeRestart = false;
    bool discardPartial = false;
    quint64 resolveSerial = 0; // the download-info answer of an older resolve is dropped
    QNetworkReply* reply = nullptr;  // owned by the manager
    QFile* partialFile = nullptr;    // owned by the manager
    QLockFile* versionLock = nullptr; // owned by the manager
    QLockFile* taskLock = nullptr;   // owned by the manager
};

// A QRunnable (auto-delete) that runs one callable.
class CloudDownloadRunnable : public QRunnable
{
public:
    explicit CloudDownloadRunnable(std::function<void()> job) : m_job(std::move(job)) { setAutoDelete(true); }
    void run() override
    {
        if (m_job)
            m_job();
    }

private:
    std::function<void()> m_job;
};

// Five texts naming one downloaded file version: region name, account scope, resource, version, fid.
struct CloudCopyIdentity
{
    QString serviceRegion;
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString fid;

    static CloudCopyIdentity fromRecord(const QJsonObject& record);
};

// Length-prefixed composites ("<UTF-16 length>:<text>"); empty when a part is missing (see each).
QString makeCloudVersionKey(int region, const QString& accountScopeId, const QString& cloudResourceId,
                            const QString& cloudVersion);
QString makeCloudFileKey(int region, const QString& accountScopeId, const QString& cloudResourceId,
                         const QString& cloudVersion, const QString& fid);
QString makeCloudResourceKey(int region, const QString& accountScopeId, const QString& resourceId);
// "<prefix>-<first 32 hex digits of SHA-256 of the UTF-8 text>".
QString hashedName(const QString& prefix, const QString& text);
// "vespira-download-<first 32 hex digits of SHA-256 of region|account|org|dataset|fid|entry>".
QString makeDownloadTaskId(int region, const QString& accountScopeId, const QString& orgCode,
                           const QString& dataSetId, const QString& fid, const QString& entryId);
bool sameCopyIdentity(const CloudCopyIdentity& a, const CloudCopyIdentity& b);
// The five identity values of two stored records are equal as stored (no trimming; both may be absent).
bool sameRecordedIdentity(const QJsonObject& a, const QJsonObject& b);

// A string member trimmed, a number as its integer, else "".
QString jsonText(const QJsonObject& object, const QString& key);
// A stored path: the string member as it is (white space at its ends belongs to it); blank or not a
// string gives "".
QString jsonPath(const QJsonObject& object, const QString& key);
qint64 jsonInt64(const QJsonObject& object, const QString& key);
bool jsonBool(const QJsonObject& object, const QString& key);
QJsonObject dataObject(const QJsonObject& object);
int recordServiceRegion(const QJsonObject& record);

QString errorStage(const Error& error);

// Registers CloudDownloadStatus and CloudDownloadProgress under their qualified names. Idempotent.
void registerCloudDownloadMetaTypes();

bool isUnfinishedPublishedCopy(const QString& completionId, const QJsonObject& manifest, const CloudCopyIdentity& a,
                               const CloudCopyIdentity& b);
bool isTaskTransactionOfAttempt(const QString& taskId, const QString& attemptToken, const QJsonObject& transaction);
bool isValidPublishedLocation(const QString& root, const QString& taskId, const QString& directory,
                              const QString& dataPath);

} // namespace ResourceCenterVespira

// One deletion-journal entry (the journal itself lives elsewhere).
namespace ResourceCenterDownloadDeletionJournal {

enum Status : int { Deleting = 0, DeleteFailed = 1, Deleted = 2 };

struct Entry
{
    QString journalRootPath; // the root whose journal holds the entry; not stored inside the entry
    QString journalId;
    int status = Deleting;
    QString sourceDirPath;
    QString sourceRelativePath;
    QString deletingDirPath;
    QString deletingRelativePath;
    QString manifestPath;
    qint64 copyRevision = -1;
    QString localPath;
    QString displayName;
    QString entryId;
    QString serviceRegion; // region name
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    bool takeoverCompleted = false;
    bool replacementCleanup = false;
    bool replacementMetadataCommitted = false;
    QString errorMessage;
    QString createdAtUtc;
    QString updatedAtUtc;
};

} // namespace ResourceCenterDownloadDeletionJournal

Q_DECLARE_METATYPE(ResourceCenterVespira::CloudDownloadStatus)
Q_DECLARE_METATYPE(ResourceCenterVespira::CloudDownloadProgress)
