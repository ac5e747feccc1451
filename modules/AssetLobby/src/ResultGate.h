#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <utility>

// The open pipeline's log category ("tarsilon.assetlobby.open").
Q_DECLARE_LOGGING_CATEGORY(lcResourceCenter)

// Bound of the shutdown waits of the thumbnail and data-size pools.
constexpr int kPoolShutdownBoundMs = 10000;

// The way back from a pool task to the service that queued it. A task holds the gate, never the
// service: post() queues a call on the service's thread only while the gate is open, and close()
// (under the same mutex) guarantees that nothing is posted afterwards, so the service may go away
// even while tasks still run.
class ResultGate
{
public:
    explicit ResultGate(QObject* target)
        : m_target(target)
    {
    }

    template <typename F>
    void post(F&& call)
    {
        QMutexLocker lock(&m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::forward<F>(call), Qt::QueuedConnection);
    }

    void close()
    {
        QMutexLocker lock(&m_mutex);
        m_target = nullptr;
    }

private:
    QMutex m_mutex;
    QObject* m_target; // guarded by m_mutex; null once closed
};

// Closes the gate and waits for the pool at most `boundMs`. A pool that is still busy then is left
// alive on purpose (its tasks own copies only) and the give-up is logged; otherwise it is deleted.
// Calls already posted to `target` are dropped either way.
inline void closeGateAndReleasePool(const std::shared_ptr<ResultGate>& gate, QThreadPool*& pool, QObject* target,
                                    int boundMs, const QLoggingCategory& category, const char* what)
{
    if (!pool)
        return;
    QElapsedTimer clock;
    clock.start();
    const bool idle = pool->waitForDone(boundMs);
    gate->close();
    if (idle) {
        delete pool;
    } else {
        qCWarning(category).noquote() << what << "gave up waiting for its tasks after" << clock.elapsed() << "ms";
    }
    pool = nullptr;
    QCoreApplication::removePostedEvents(target, QEvent::MetaCall);
}
