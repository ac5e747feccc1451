/*
 * Returns milliseconds from the source set for testing when there is one; otherwise from a
 * monotonic timer started on the first call, shared by every caller.
 */
#include "ScenePaneCanvas/CanvasClock.h"

#include <QElapsedTimer>

namespace {
std::function<qint64()>& source()
{
    static std::function<qint64()> s;
    return s;
}
} // namespace

qint64 CanvasClock::nowMs()
{
    if (source())
        return source()();
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

void CanvasClock::setSourceForTesting(std::function<qint64()> source_)
{
    source() = std::move(source_);
}
