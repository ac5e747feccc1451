#pragma once

#include <ZornaEvent/ZornaEventType.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// One worker thread of the bus: runs queued tasks one at a time, in arrival order.
class ZornaEventWorker : public QThread {
    Q_OBJECT
public:
    using Task = std::function<void(QVariant)>;

    ZornaEventWorker(const QString& name, QObject* parent);
    ~ZornaEventWorker() override; // stops, runs what was queued before the stop, joins

    void startWorker();
    void enqueue(const Task& function, const QVariant& argument);
    QString workerName() const { return name; }

protected:
    void run() override;

private:
    struct WorkerTask {
        Task function;
        QVariant argument;
    };
    bool processPendingTasks();

    std::mutex mutex;
    std::atomic<bool> running{false};
    std::condition_variable condition;
    QList<WorkerTask> queue;
    const QString name;
};

// The bus's two worker threads: index 0 serves ReservedSubThread routes, index 1 serves PoolThread
// routes of event ids 0 to 1999. Created on the first send that needs them.
class ZornaEventPoolManager : public QObject {
    Q_OBJECT
public:
    static ZornaEventPoolManager& instance();

    void enqueueTask(ZornaEventType eventId, const ZornaEventWorker::Task& task, const QVariant& argument);
    void enqueueTaskByIndex(int index, const ZornaEventWorker::Task& task, const QVariant& argument);

public slots:
    void stopAll();

private:
    ZornaEventPoolManager();
    ~ZornaEventPoolManager() override;

    std::mutex workersMutex; // guards the map: senders enqueue while stopAll may run on the GUI thread
    QMap<int, ZornaEventWorker*> workers;
};
