#pragma once

#include "CloudDownloadTypes.h"

#include <QList>
#include <QSet>
#include <QString>

// Remembers which download outcomes the cloud view already announced, so that each failure is told
// once and a late failure of an older attempt never hides a newer one. A value held by the view.
class VespiraDownloadOutcomeTracker
{
public:
    // "<task id>\n<attempt start, UTC ISO 8601 with ms>"; empty for a blank task id or invalid time.
    static QString attemptKey(const ResourceCenterVespira::CloudDownloadProgress& progress);
    // Attempt key, stage and code (and the discard request id for stage "discard"); empty with the attempt key.
    static QString outcomeKey(const ResourceCenterVespira::CloudDownloadProgress& progress);

    // True when the caller should announce this outcome (it is remembered then).
    bool record(const ResourceCenterVespira::CloudDownloadProgress& progress);
    // Drops remembered outcomes of earlier attempts of the same task (and equal ones when asked).
    bool removeSuperseded(const ResourceCenterVespira::CloudDownloadProgress& progress, bool includeEqualTimes);
    // Forgets the recent outcomes; the announced keys stay.
    void clear() { m_recent.clear(); }

    const QList<ResourceCenterVespira::CloudDownloadProgress>& recentOutcomes() const { return m_recent; }

private:
    QSet<QString> m_announced;
    QList<ResourceCenterVespira::CloudDownloadProgress> m_recent;
};
