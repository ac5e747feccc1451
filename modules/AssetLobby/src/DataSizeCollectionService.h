#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <TarsilonDataSizePathResolution.h>

#include <atomic>
#include <memory>

class ResultGate;

// One measurable content: `resourceId` with `contentVersion`; `paths` are files and folders below an
// absolute folder.
struct DataSizeRequest
{
    QString requestId;
    QString resourceId;
    DataSizePathList paths;
    QString contentVersion;
};

enum class DataSizeState : int
{
    Ready = 0,       // sizeBytes > 0
    Unavailable = 1, // a walk failed, a path was refused, or the total was 0
    Canceled = 2,
};

struct DataSizeCollectionResult
{
    QString requestId;
    QString resourceId;
    QString contentVersion;
    DataSizeState state = DataSizeState::Unavailable;
    qint64 sizeBytes = -1;

    bool operator==(const DataSizeCollectionResult& o) const
    {
        return requestId == o.requestId && resourceId == o.resourceId && contentVersion == o.contentVersion
            && state == o.state && sizeBytes == o.sizeBytes;
    }
    bool operator!=(const DataSizeCollectionResult& o) const { return !(*this == o); }
};

// Adds up the bytes of opened data on a pool of four threads: at most 4 walks at once, at most 68
// walks running or waiting, repeated requests for one resource merged, obsolete walks cancelled, the
// last 256 totals remembered. A listed path that is a symbolic link to a regular file counts that file,
// as the data is read through it; links inside walked folders are never followed or counted. A file
// counts once however many listed names reach it. Paths compare case-sensitively. Every outcome arrives as dataSizeCollectionCompleted on the service's thread (a
// cached total inside requestDataSizeCollection itself).
//
// Threads: requests, results and shutdown on the service's thread; walks share only their cancel flag
// and a guarded pointer with the service, so a shutdown that gives up waiting (logged) is safe.
class DataSizeCollectionService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 4;
    static constexpr int kMaxTasks = 68;
    static constexpr int kMaxCachedPairs = 256;

    explicit DataSizeCollectionService(QObject* parent = nullptr);
    ~DataSizeCollectionService() override; // shutdown()

    // True when taken: its result follows unless a later request for the resource takes its place.
    // False (no result will come) on the wrong thread (logged), while stopping, for blank ids or no
    // paths, or when 68 tasks are listed and the resource has none waiting (logged). Its cost does not
    // grow with the number of paths; they are read on a worker.
    bool requestDataSizeCollection(const DataSizeRequest& request);

    // Total bytes of `paths` (see the class comment), each looked up below its folder, opened once;
    // false with *error on any refusal or failure (an empty or repeated path, one inside another, a
    // folder that is not absolute, a link to anything but a regular file). `cancel` is read between entries. Runs on any thread.
    static bool measurePaths(const DataSizePathList& paths, const std::atomic_bool& cancel, qint64* total,
                             QString* error = nullptr);

    void shutdown();

signals:
    void dataSizeCollectionCompleted(const DataSizeCollectionResult& result);

private:
    struct InternalTaskState
    {
        QString requestId;
        QString resourceId;
        DataSizePathList paths;
        QString contentVersion;
        int running = 0;
        std::shared_ptr<std::atomic_bool> cancel;
    };
    using Pair = QPair<QString, QString>;

    void submitTask(const InternalTaskState& task);
    void finishTask(const std::shared_ptr<std::atomic_bool>& flag, DataSizeCollectionResult result,
                    const QString& error);
    void cancelOthers(const QString& resourceId, const std::shared_ptr<std::atomic_bool>& keep);
    void startWaiting();

    QThreadPool* m_pool; // owned; left to finish alone when a shutdown wait gives up
    std::shared_ptr<ResultGate> m_gate;
    QList<InternalTaskState> m_tasks;
    QHash<Pair, DataSizeCollectionResult> m_cache;
    QList<Pair> m_cacheOrder;
    bool m_stopping = false;
};

Q_DECLARE_METATYPE(DataSizeCollectionResult)
Q_DECLARE_METATYPE(DataSizeState)
