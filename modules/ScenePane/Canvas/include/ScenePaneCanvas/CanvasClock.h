#pragma once

#include <QtGlobal>

#include <functional>
#include <limits>

// The monotonic millisecond clock of the frame loop. Tests replace the source so that frame steps
// and frame rates are exact.
class CanvasClock
{
public:
    static qint64 nowMs();
    // An empty function restores the steady clock.
    static void setSourceForTesting(std::function<qint64()> source);
};

// An elapsed timer over CanvasClock, with QElapsedTimer's validity rules.
class CanvasElapsedTimer
{
public:
    void start() { m_start = CanvasClock::nowMs(); }
    // Starts again and answers the milliseconds since the previous start.
    qint64 restart()
    {
        const qint64 now = CanvasClock::nowMs();
        const qint64 elapsed = now - m_start;
        m_start = now;
        return elapsed;
    }
    qint64 elapsed() const { return CanvasClock::nowMs() - m_start; }
    bool isValid() const { return m_start != kInvalid; }
    void invalidate() { m_start = kInvalid; }

private:
    static constexpr qint64 kInvalid = std::numeric_limits<qint64>::min();
    qint64 m_start = kInvalid;
};
