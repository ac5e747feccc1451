/*
 * Drives the progress callback and the navigation log for one job. setPhase closes the running
 * phase with a last report and a "stageFinished" line, then restarts the phase timer and the
 * throttles before announcing the new phase. update reports to the callback at most once per 250
 * ms and writes a "working" line at most once per 5 s of phase time. completeExtraction and finish
 * report at once. Reported elapsed times are per phase, while each log line also carries the time
 * since construction.
 */
#include "MaterializationProgressTracker.h"

#include "VespiraNavigationLog.h"

namespace ResourceCenterVespira {

QString materializationPhaseName(int phase)
{
    static const char* const names[] = {"none", "verify", "prepare", "extract", "inspect", "publish", "recover", "cleanup"};
    // Negative values and values of 8 or more fall back to "none".
    return QLatin1String(phase >= 0 && phase < 8 ? names[phase] : names[0]);
}

MaterializationProgressTracker::MaterializationProgressTracker(QString operationId, MaterializationProgressCallback callback)
    : m_callback(std::move(callback)), m_operationId(std::move(operationId))
{
    m_total.start();
    m_phase.start();
}

void MaterializationProgressTracker::setPhase(int phase)
{
    // The first call, made from PhaseNone, has no phase to close, so only the start is reported
    // and logged.
    if (m_progress.phase != PhaseNone) {
        m_progress.elapsedMsec = m_phase.elapsed();
        report();
        log(QStringLiteral("stageFinished"));
    }
    m_progress.phase = phase;
    m_phase.restart();
    m_lastReportMsec = 0;
    m_lastWorkingMsec = 0;
    m_path.clear();
    m_progress.elapsedMsec = 0;
    report();
    log(QStringLiteral("stageStarted"));
}

void MaterializationProgressTracker::update(qint64 extractedBytes, quint64 files, const QString& path)
{
    m_progress.extractedBytes = extractedBytes;
    m_progress.files = files;
    // An estimate below the bytes already extracted is known to be wrong, so it becomes -1
    // (unknown) instead of passing 100%. For example, an estimate of 900 with 1000 bytes extracted
    // gives -1. An unknown estimate (-1) is left alone.
    if (m_progress.totalBytesToExtract >= 0 && m_progress.totalBytesToExtract < extractedBytes)
        m_progress.totalBytesToExtract = -1;
    m_path = path;
    const qint64 now = m_phase.elapsed();
    m_progress.elapsedMsec = now;
    // setPhase reset the throttle to 0, so no update reports until 250 ms into the phase. After
    // that, each report opens a new 250 ms window.
    if (now - m_lastReportMsec >= 250) {
        m_lastReportMsec = now;
        report();
    }
    if (now - m_lastWorkingMsec > 4999) {
        m_lastWorkingMsec = now;
        log(QStringLiteral("working"));
    }
}

void MaterializationProgressTracker::completeExtraction()
{
    if (m_progress.totalBytesToExtract != m_progress.extractedBytes)
        m_progress.totalBytesToExtract = -1;
    m_progress.extractionComplete = true;
    m_progress.elapsedMsec = m_phase.elapsed();
    // Moving the throttle window to now keeps the next update from reporting again within 250 ms
    // of this forced report.
    m_lastReportMsec = m_progress.elapsedMsec;
    report();
}

void MaterializationProgressTracker::finish(const QString& errorCode)
{
    m_progress.elapsedMsec = m_phase.elapsed();
    report();
    log(errorCode.isEmpty() ? QStringLiteral("succeeded") : errorCode);
}

void MaterializationProgressTracker::report()
{
    if (m_callback)
        m_callback(m_progress);
}

void MaterializationProgressTracker::log(const QString& event)
{
    VespiraNavigationLog::append(
        QStringLiteral("vespira-navigation.log"),
        QStringLiteral("materialization.phase operationId=%1 event=%2 phase=%3 elapsedMsec=%4 totalMsec=%5 "
                       "extractedBytes=%6 files=%7 path=%8 totalBytesToExtract=%9")
            .arg(m_operationId, event, materializationPhaseName(m_progress.phase),
                 QString::number(m_progress.elapsedMsec), QString::number(m_total.elapsed()),
                 QString::number(m_progress.extractedBytes), QString::number(m_progress.files),
                 VespiraNavigationLog::quote(m_path), QString::number(m_progress.totalBytesToExtract)));
}

} // namespace ResourceCenterVespira
