#pragma once

#include "SystemMetricsCollectors.h"

#include <QMetaType>
#include <QObject>

#include <string>
#include <vector>

// What one worker samples; fixed when the worker is created.
struct MonitorRequest
{
    bool cpu = false;
    bool cpuSystemUsage = false;
    bool cpuFrequency = false;
    bool cpuProcessUsage = false;
    bool cpuStaticDetails = false;
    bool memory = false;
    bool memorySystemUsage = false;
    bool memoryProcessUsage = false;
    bool gpu = false;
    bool gpuUsage = false;
    bool gpuMemory = false;
    bool gpuProcessMemory = false;
    bool gpuDedicatedSharedMemory = false;
};

// One sample; every value not requested or not measured stays -1 (empty for the texts and the list).
struct MonitorResult
{
    perfwatch::MetricValue processCpu;
    perfwatch::MetricValue systemCpu;
    double currentFrequencyGHz = -1.0;
    double baseFrequencyGHz = -1.0;
    std::string cpuModel;
    int physicalCores = -1;
    int logicalProcessors = -1;
    perfwatch::MetricValue processMemory;
    perfwatch::MetricValue systemMemory;
    std::vector<perfwatch::GpuAdapterSnapshot> gpus;
};
Q_DECLARE_METATYPE(MonitorResult)

// Samples the machine once a second on its own thread and emits one result per sample. Created on the GUI
// thread, moved to its thread before start; start, onCollect, stop and the destructor run there.
class MonitorWorker : public QObject
{
    Q_OBJECT
public:
    explicit MonitorWorker(const MonitorRequest& request, const perfwatch::SystemRoot& root = {});
    ~MonitorWorker() override;

    const MonitorRequest& request() const { return m_request; }

public slots:
    void start();
    void stop();
    void onCollect();

signals:
    void dataReady(const MonitorResult& result);

private:
    bool wantsAnything() const;

    MonitorRequest m_request;
    perfwatch::SystemRoot m_root;
    class QTimer* m_timer = nullptr;
    bool m_processSampleValid = false;
    bool m_systemSampleValid = false;
    perfwatch::ProcessTimesSample m_lastProcessSample;
    perfwatch::SystemTimesSample m_lastSystemSample;
};

// Passes on changed canvas frame rates while enabled; -1 always passes so listeners can be reset.
class FrameRateMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void updateFrameRate(double fps);
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    double lastFrameRate() const { return m_lastFrameRate; }

signals:
    void frameRateChanged(double frameRate);

private:
    double m_lastFrameRate = -1.0;
    bool m_enabled = false;
};
