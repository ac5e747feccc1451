#pragma once

#include "VespiraRecords.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

namespace ResourceCenterVespira {

enum MaterializationPhase : int {
    PhaseNone = 0,
    PhaseVerify = 1,
    PhasePrepare = 2,
    PhaseExtract = 3,
    PhaseInspect = 4,
    PhasePublish = 5,
    PhaseRecover = 6,
    PhaseCleanup = 7,
};

// "none", "verify" … "cleanup"; "none" for any other value.
QString materializationPhaseName(int phase);

using MaterializationProgressCallback = std::function<void(const MaterializationProgress&)>;

// The progress of one materialisation job, owned by the job on its pool thread. Reports go to the
// callback (at most every 250 ms while working, always on a phase change and at the end) and each
// event is a "materialization.phase" line of the navigation log.
class MaterializationProgressTracker
{
public:
    MaterializationProgressTracker(QString operationId, MaterializationProgressCallback callback);

    void setPhase(int phase);
    void update(qint64 extractedBytes, quint64 files, const QString& path);
    void setTotalBytesToExtract(qint64 total) { m_progress.totalBytesToExtract = total; }
    // End of the archive: a wrong estimate becomes -1 and the progress is reported at once.
    void completeExtraction();
    // Final report; the event is `errorCode`, or "succeeded" when it is empty.
    void finish(const QString& errorCode);

    const MaterializationProgress& progress() const { return m_progress; }
    qint64 totalMsec() const { return m_total.elapsed(); }

private:
    void report();
    void log(const QString& event);

    MaterializationProgressCallback m_callback;
    MaterializationProgress m_progress;
    QElapsedTimer m_total;
    QElapsedTimer m_phase;
    qint64 m_lastReportMsec = 0;
    QString m_operationId;
    qint64 m_lastWorkingMsec = 0;
    QString m_path;
};

} // namespace ResourceCenterVespira
