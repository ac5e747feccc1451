/*
 * Runs bus tasks on dedicated threads. Each ZornaEventWorker drains its queue in batches on its
 * own thread. ZornaEventPoolManager owns the workers, picks one by index or by event id, and stops
 * them all when the application is about to quit or the manager is destroyed. Stopping first takes
 * the workers out of the map under workersMutex, so a later enqueue finds no worker and logs an
 * error.
 */
#include "ZornaEventPool.h"

#include <QCoreApplication>
#include <QtDebug>

ZornaEventWorker::ZornaEventWorker(const QString& workerName, QObject* parent)
    : QThread(parent), name(workerName)
{
}

// running is cleared under the mutex so the waiting thread cannot miss the wake-up. The thread
// still empties its queue before run returns, and wait then joins it.
ZornaEventWorker::~ZornaEventWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        condition.notify_all();
    }
    wait();
}

void ZornaEventWorker::startWorker()
{
    running = true;
    start(QThread::InheritPriority);
}

void ZornaEventWorker::enqueue(const Task& function, const QVariant& argument)
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.append(WorkerTask{function, argument});
    condition.notify_one();
}

void ZornaEventWorker::run()
{
    while (processPendingTasks()) {
    }
}

// Takes the whole queue in one swap and runs the batch with the mutex released, so enqueue never
// waits for a running task. Returns false only when stopped and nothing is left.
bool ZornaEventWorker::processPendingTasks()
{
    QList<WorkerTask> batch;
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return !queue.isEmpty() || !running; });
        if (!running && queue.isEmpty())
            return false;
        batch.swap(queue);
    }
    for (const WorkerTask& task : qAsConst(batch)) {
        if (task.function)
            task.function(task.argument);
    }
    return true;
}

ZornaEventPoolManager& ZornaEventPoolManager::instance()
{
    static ZornaEventPoolManager pool;
    return pool;
}

ZornaEventPoolManager::ZornaEventPoolManager()
{
    auto* reserved = new ZornaEventWorker(QStringLiteral("Thread %1 [SubThread Reserved]").arg(0), this);
    auto* pool = new ZornaEventWorker(QStringLiteral("Thread %1 [Pool Range %2-%3]").arg(1).arg(0).arg(1999), this);
    workers.insert(0, reserved);
    workers.insert(1, pool);
    reserved->startWorker();
    pool->startWorker();
    // aboutToQuit is connected only if an application object already exists when the pool is first
    // used.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ZornaEventPoolManager::stopAll);
}

ZornaEventPoolManager::~ZornaEventPoolManager()
{
    stopAll();
}

void ZornaEventPoolManager::enqueueTask(ZornaEventType eventId, const ZornaEventWorker::Task& task,
                                        const QVariant& argument)
{
    // Every 2000 ids share one worker index. For example, id 1500 gives 1500/2000+1 = 1, the pool
    // worker; id 2500 gives 2, which has no worker and is logged.
    const int index = int(eventId) / 2000 + 1;
    std::lock_guard<std::mutex> lock(workersMutex);
    if (ZornaEventWorker* worker = workers.value(index)) {
        worker->enqueue(task, argument);
        return;
    }
    qCritical().noquote() << "Pool msg thread not found! Type:" << int(eventId) << "TargetIndex:" << index;
}

void ZornaEventPoolManager::enqueueTaskByIndex(int index, const ZornaEventWorker::Task& task, const QVariant& argument)
{
    std::lock_guard<std::mutex> lock(workersMutex);
    if (ZornaEventWorker* worker = workers.value(index)) {
        worker->enqueue(task, argument);
        return;
    }
    qCritical().noquote() << "Target thread index" << index << "not found!";
}

void ZornaEventPoolManager::stopAll()
{
    // Swapping under the lock and deleting afterwards keeps senders from blocking on the joins; a
    // second call finds the map empty and does nothing.
    QMap<int, ZornaEventWorker*> taken;
    {
        std::lock_guard<std::mutex> lock(workersMutex);
        taken.swap(workers);
    }
    for (ZornaEventWorker* worker : qAsConst(taken))
        delete worker; // stops and joins
}

#include "moc_ZornaEventPool.cpp"
