/*
 * Keys download outcomes by task attempt and holds the recent failures behind the grouped failure
 * notification. attemptKey joins the trimmed task id and the UTC attempt start, and outcomeKey
 * adds stage and code. The same attempt can therefore fail in a new way and be announced again,
 * but never twice with the same outcome. record calls removeSuperseded with equal times included,
 * so each task with a non-blank id keeps at most one recent entry.
 */
#include "VespiraDownloadOutcomeTracker.h"

using ResourceCenterVespira::CloudDownloadProgress;

namespace {

bool sameTask(const CloudDownloadProgress& a, const CloudDownloadProgress& b)
{
    // A blank task id never matches, not even an identical record, so such outcomes are never
    // superseded.
    return !a.taskId.trimmed().isEmpty() && a.taskId == b.taskId && a.serviceRegion == b.serviceRegion
           && a.accountScopeId == b.accountScopeId;
}

} // namespace

QString VespiraDownloadOutcomeTracker::attemptKey(const CloudDownloadProgress& progress)
{
    const QString taskId = progress.taskId.trimmed();
    if (taskId.isEmpty() || !progress.attemptStartedAtUtc.isValid())
        return QString();
    // For example, task " a1 " gives "a1", a newline, then the start time in UTC with
    // milliseconds.
    return taskId + QLatin1Char('\n') + progress.attemptStartedAtUtc.toUTC().toString(Qt::ISODateWithMs);
}

QString VespiraDownloadOutcomeTracker::outcomeKey(const CloudDownloadProgress& progress)
{
    const QString attempt = attemptKey(progress);
    if (attempt.isEmpty())
        return QString();
    QString key = attempt + QLatin1Char('\n') + progress.error.stage + QLatin1Char('\n') + progress.error.code;
    if (progress.error.stage == QLatin1String("discard"))
        key += QLatin1Char('\n') + progress.discardRequestId;
    return key;
}

bool VespiraDownloadOutcomeTracker::record(const CloudDownloadProgress& progress)
{
    if (!progress.filled)
        return false;
    const QString key = outcomeKey(progress);
    if (!key.isEmpty() && m_announced.contains(key))
        return false;
    for (const CloudDownloadProgress& recent : m_recent) {
        // A late outcome of an older attempt is dropped once a newer attempt of the task is
        // remembered.
        if (sameTask(recent, progress) && recent.attemptStartedAtUtc > progress.attemptStartedAtUtc)
            return false;
    }
    // Replaces the task's entry for an equal or earlier attempt before appending.
    removeSuperseded(progress, true);
    m_recent.append(progress);
    if (!key.isEmpty())
        m_announced.insert(key);
    return true;
}

bool VespiraDownloadOutcomeTracker::removeSuperseded(const CloudDownloadProgress& progress, bool includeEqualTimes)
{
    bool removed = false;
    for (int i = m_recent.size() - 1; i >= 0; --i) {
        const CloudDownloadProgress& recent = m_recent.at(i);
        if (!sameTask(recent, progress))
            continue;
        const bool earlier = recent.attemptStartedAtUtc < progress.attemptStartedAtUtc;
        const bool equal = recent.attemptStartedAtUtc == progress.attemptStartedAtUtc;
        if (earlier || (includeEqualTimes && equal)) {
            m_recent.removeAt(i);
            removed = true;
        }
    }
    return removed;
}
