#pragma once

// Work handed to a QThreadPool, or posted back to an object's thread as a queued call, is ordered after
// the code that handed it over by Qt's own locks. Qt is not built with ThreadSanitizer, so under TSan
// that order is invisible and every capture looks like a race. These helpers hand work over exactly as
// QThreadPool::start and QMetaObject::invokeMethod(..., Qt::QueuedConnection) do and, in a TSan build
// only, tell ThreadSanitizer about the order Qt provides. Anything else the two sides share still needs
// its own synchronisation, and TSan still reports it.

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TARSILON_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARSILON_THREAD_SANITIZER 1
#endif
#endif

#ifdef TARSILON_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace tarsilon {

namespace handoff_detail {

template<typename Fn>
class Task final : public QRunnable
{
public:
    explicit Task(Fn fn) : m_fn(std::move(fn)) {}
    void run() override
    {
#ifdef TARSILON_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
        m_fn();
    }

private:
    Fn m_fn;
};

#ifdef TARSILON_THREAD_SANITIZER
// Owns a posted call; whichever thread runs or drops it acquires what the poster released.
template<typename Fn>
class QueuedCall
{
public:
    explicit QueuedCall(Fn* fn) : m_fn(fn) {}
    QueuedCall(QueuedCall&& other) noexcept : m_fn(std::exchange(other.m_fn, nullptr)) {}
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;
    ~QueuedCall()
    {
        if (m_fn) {
            __tsan_acquire(m_fn);
            delete m_fn;
        }
    }
    void operator()()
    {
        __tsan_acquire(m_fn);
        (*m_fn)();
    }

private:
    Fn* m_fn;
};
#endif

} // namespace handoff_detail

// QThreadPool::start(task, priority) for a callable; the pool deletes it after it ran.
template<typename Fn>
void startOnPool(QThreadPool& pool, Fn task, int priority = 0)
{
    auto* runnable = new handoff_detail::Task<Fn>(std::move(task));
#ifdef TARSILON_THREAD_SANITIZER
    __tsan_release(runnable);
#endif
    pool.start(runnable, priority);
}

// QMetaObject::invokeMethod(context, call, Qt::QueuedConnection), callable from any thread; the call is
// dropped when the context is destroyed first.
template<typename Fn>
void postQueued(QObject* context, Fn call)
{
#ifdef TARSILON_THREAD_SANITIZER
    // Only a pointer to the call goes into Qt's slot object, and that copy is hidden from TSan: Qt orders
    // it before the call's run or drop. The call itself is released here and acquired there.
    auto* owned = new Fn(std::move(call));
    __tsan_release(owned);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    QMetaObject::invokeMethod(context, handoff_detail::QueuedCall<Fn>(owned), Qt::QueuedConnection);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#else
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
#endif
}

} // namespace tarsilon
