/*
 * Runs materialization jobs on a private one-thread pool and brings their progress and results
 * back to the service's thread as signals. Each job holds copies of the entry and plan and a
 * shared_ptr to Shared, which holds the id registry, a QPointer to the service and the cancel
 * flag. Shared outlives the service while any job lives. A runnable removes its id from the
 * registry when the pool deletes it, whether it ran or was dropped. Every report from a job goes
 * through Shared::post, which queues the call on the service's thread and drops it once the
 * pointer is cleared or m_destroying is set.
 */
#include "CloudMaterializationService.h"

#include "VespiraGatewayLog.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

using ResourceCenterVespira::Entry;
using ResourceCenterVespira::MaterializationProgress;

// What the jobs share with the service; outlives it while a job runs.
struct CloudMaterializationService::Shared
{
    mutable QMutex mutex;     // guards registry and service
    QSet<QString> registry;   // queued and running operation ids
    QPointer<CloudMaterializationService> service; // cleared when destruction begins
    std::atomic_bool cancel{false};

    // Posts `call` to the service's thread unless destruction has begun.
    void post(const std::function<void(CloudMaterializationService*)>& call)
    {
        // The lock stays held across invokeMethod, and the destructor clears `service` under the
        // same mutex. Either the clear comes first and this post returns early, or the event is
        // already queued and the m_destroying check below mutes it.
        QMutexLocker lock(&mutex);
        CloudMaterializationService* target = service.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [target, call]() {
                // This is checked again on the service's thread because stopAccepting sets
                // m_destroying without clearing the pointer. Calls queued before either step are
                // dropped here.
                if (!target->m_destroying)
                    call(target);
            },
            Qt::QueuedConnection);
    }
};

CloudMaterializationRunnable::CloudMaterializationRunnable(std::function<void()> job, std::function<void()> onDestroyed)
    : m_job(std::move(job)), m_onDestroyed(std::move(onDestroyed))
{
    // The pool deletes the runnable after run() or when clear() drops it. Either way the
    // destructor runs onDestroyed, so the id leaves the registry in both cases.
    setAutoDelete(true);
}

CloudMaterializationRunnable::~CloudMaterializationRunnable()
{
    if (m_onDestroyed)
        m_onDestroyed();
}

void CloudMaterializationRunnable::run()
{
    m_job();
}

CloudMaterializationService::CloudMaterializationService(QObject* parent)
    : QObject(parent), m_pool(new QThreadPool), m_shared(std::make_shared<Shared>())
{
    // A single thread serialises the jobs in start order. Later jobs wait queued, which is what
    // clear() can drop.
    m_pool->setMaxThreadCount(1);
    m_shared->service = this;
    // Registering these types lets them travel as arguments of queued signal connections across
    // threads.
    qRegisterMetaType<CloudMaterializationService::Result>("CloudMaterializationService::Result");
    qRegisterMetaType<MaterializationProgress>("ResourceCenterVespira::MaterializationProgress");
}

CloudMaterializationService::~CloudMaterializationService()
{
    // The flags are set first so no new request is accepted and no already queued call delivers.
    // Clearing the pointer next makes the job's later posts return early.
    m_accepting = false;
    m_destroying = true;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->service.clear();
    }
    // materializeEntry reads this flag through the pointer passed to it in the job.
    m_shared->cancel = true;
    m_pool->clear();
    // If the running job ends in time, the pool is deleted. Otherwise the pool stays allocated,
    // and Shared stays alive through the job's shared_ptr.
    if (m_pool->waitForDone(m_shutdownWaitMsec)) {
        delete m_pool;
        return;
    }
    // The job ends on its own later; deleting the pool would wait for it without a bound.
    gatewayLog(QStringLiteral("materialization.shutdownWaitExpired waitMsec=%1 active=%2")
                   .arg(m_shutdownWaitMsec)
                   .arg(m_pool->activeThreadCount()));
    qWarning("Vespira materialization still running after the shutdown wait; leaving it to finish");
}

QString CloudMaterializationService::requestOpenableFile(const Entry& entry, const RepairPlan& plan)
{
    // After stopAccepting or during destruction, no job is queued and the empty id tells the
    // caller so.
    if (!m_accepting)
        return QString();
    // The pre-increment makes the first id "vespira-materialize-1", and ids stay distinct for the
    // service's lifetime.
    const QString id = QStringLiteral("vespira-materialize-%1").arg(++m_sequence);
    std::shared_ptr<Shared> shared = m_shared;
    {
        QMutexLocker lock(&shared->mutex);
        // The id is inserted before start so activeOperationCount counts the job while it is still
        // queued. onDestroyed removes it.
        shared->registry.insert(id);
    }
    const Entry copy = entry; // implicitly shared Qt members detach on write; nothing writes them
    const RepairPlan planCopy = plan;
    // The lambda captures only values and the shared_ptr, never `this`, so it can run after the
    // service is gone.
    auto job = [shared, id, copy, planCopy]() {
        const QString entryId = copy.entryId;
        // entryId is copied out so the progress lambda carries its own string and not a reference
        // into `copy`.
        auto progress = [shared, id, entryId](const MaterializationProgress& p) {
            shared->post([id, entryId, p](CloudMaterializationService* s) {
                emit s->materializationProgressChanged(id, entryId, p);
            });
        };
        const Result result = materializeEntry(id, copy, planCopy, progress, &shared->cancel);
        // The result is posted only after materializeEntry returns. If the service is stopping or
        // gone by then, the post drops it.
        shared->post([result](CloudMaterializationService* s) { emit s->materializationFinished(result); });
    };
    auto onDestroyed = [shared, id]() {
        QMutexLocker lock(&shared->mutex);
        shared->registry.remove(id);
    };
    m_pool->start(new CloudMaterializationRunnable(job, onDestroyed), 0);
    return id;
}

CloudMaterializationService::ShutdownCancellation CloudMaterializationService::cancelQueuedForShutdown()
{
    // Snapshots are taken before and after clear(). The ids that vanished belong to the runnables
    // clear() deleted. Example: before {1,2,3} with job 1 running, after {1}, so 2 and 3 are
    // reported cancelled and busy is true.
    QSet<QString> before;
    {
        QMutexLocker lock(&m_shared->mutex);
        before = m_shared->registry;
    }
    m_pool->clear();
    QSet<QString> after;
    {
        QMutexLocker lock(&m_shared->mutex);
        after = m_shared->registry;
    }
    ShutdownCancellation result;
    for (const QString& id : before) {
        if (!after.contains(id))
            result.cancelledOperationIds << id;
    }
    // A job still counts as busy while a thread runs or an id remains registered.
    result.busy = m_pool->activeThreadCount() > 0 || !after.isEmpty();
    return result;
}

void CloudMaterializationService::stopAccepting()
{
    m_accepting = false;
    // Setting m_destroying mutes every later post from the running job, but the cancel flag is not
    // raised, so that job runs on to its end.
    m_destroying = true;
    m_pool->clear();
}

bool CloudMaterializationService::waitForRunning(int msec)
{
    return m_pool->waitForDone(msec);
}

int CloudMaterializationService::runningOperationCount() const
{
    return m_pool->activeThreadCount();
}

int CloudMaterializationService::activeOperationCount() const
{
    int size = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        size = m_shared->registry.size();
    }
    // The registry and the thread count are read at different moments. Taking the larger keeps a
    // job counted across the moment its id leaves the registry and its thread goes idle.
    return qMax(size, m_pool->activeThreadCount());
}

#include "moc_CloudMaterializationService.cpp"
