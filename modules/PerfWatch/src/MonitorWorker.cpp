/*
 * Samples processor, memory and graphics-adapter figures once a second, as a MonitorRequest
 * selects them, and emits each round as one MonitorResult through dataReady. start takes baseline
 * time samples, then drives onCollect from a timer; usage comes from the difference between the
 * previous and the current sample, so each tick replaces the baseline. FrameRateMonitor forwards
 * frame-rate values only when they really change.
 */
#include "MonitorWorker.h"

#include <QTimer>

#include <cmath>

using namespace perfwatch;

MonitorWorker::MonitorWorker(const MonitorRequest& request, const SystemRoot& root)
    : m_request(request)
    , m_root(root)
{
}

MonitorWorker::~MonitorWorker()
{
    stop();
}

bool MonitorWorker::wantsAnything() const
{
    const MonitorRequest& r = m_request;
    const bool cpu = r.cpu && (r.cpuSystemUsage || r.cpuFrequency || r.cpuProcessUsage || r.cpuStaticDetails);
    const bool memory = r.memory && (r.memorySystemUsage || r.memoryProcessUsage);
    return cpu || memory || r.gpu;
}

void MonitorWorker::start()
{
    // Does nothing while running, or when no selected group has a detail flag set, e.g. cpu on
    // with every cpu sub-flag off and nothing else asked.
    if (m_timer || !wantsAnything())
        return;
    if (m_request.cpu && m_request.cpuProcessUsage)
        m_processSampleValid = sampleProcessTimes(m_lastProcessSample, m_root);
    if (m_request.cpu && m_request.cpuSystemUsage)
        m_systemSampleValid = sampleSystemTimes(m_lastSystemSample, m_root);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &MonitorWorker::onCollect);
    m_timer->start(1000);
    // The immediate round fills static details and memory at once; its usage compares against the
    // baselines taken just above.
    onCollect();
}

void MonitorWorker::stop()
{
    if (!m_timer)
        return;
    m_timer->stop();
    delete m_timer;
    m_timer = nullptr;
}

void MonitorWorker::onCollect()
{
    const MonitorRequest& r = m_request;
    MonitorResult result;
    if (r.cpu && r.cpuProcessUsage) {
        ProcessTimesSample now;
        if (sampleProcessTimes(now, m_root)) {
            // Usage needs two samples; a failed read keeps the old baseline, so the next success
            // spans the longer interval.
            if (m_processSampleValid)
                result.processCpu = computeProcessUsage(m_lastProcessSample, now, countLogicalProcessors(m_root));
            m_lastProcessSample = now;
            m_processSampleValid = true;
        }
    }
    if (r.cpu && r.cpuSystemUsage) {
        SystemTimesSample now;
        if (sampleSystemTimes(now, m_root)) {
            if (m_systemSampleValid)
                result.systemCpu = computeSystemUsage(m_lastSystemSample, now);
            m_lastSystemSample = now;
            m_systemSampleValid = true;
        }
    }
    if (r.cpu) {
        if (r.cpuFrequency)
            result.currentFrequencyGHz = readCurrentFrequencyGHz(m_root);
        if (r.cpuStaticDetails) {
            result.baseFrequencyGHz = readBaseFrequencyGHz(m_root);
            result.cpuModel = readCpuModelName(m_root);
            result.physicalCores = countPhysicalCores(m_root);
            result.logicalProcessors = countLogicalProcessors(m_root);
        }
    }
    if (r.memory) {
        if (r.memoryProcessUsage)
            result.processMemory = readProcessMemory(m_root);
        if (r.memorySystemUsage)
            result.systemMemory = readSystemMemory(m_root);
    }
    if (r.gpu)
        result.gpus = collectGpuAdapters(r.gpuUsage, r.gpuMemory || r.gpuDedicatedSharedMemory, r.gpuProcessMemory, m_root);
    emit dataReady(result);
}

void FrameRateMonitor::updateFrameRate(double fps)
{
    // While disabled, only negative values still pass.
    if (!m_enabled && fps >= 0)
        return;
    // Skips values whose relative difference is at most 1e-12: from 60 to 60.00000000000001 the
    // difference times 1e12 is about 0.007, not above 60. When either value is 0, only an exact
    // match is skipped.
    if (std::abs(m_lastFrameRate - fps) * 1e12 <= std::min(std::abs(m_lastFrameRate), std::abs(fps)))
        return;
    m_lastFrameRate = fps;
    emit frameRateChanged(fps);
}

#include "moc_MonitorWorker.cpp"
