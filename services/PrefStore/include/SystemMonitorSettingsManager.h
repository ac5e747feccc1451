/*
 * Holds fifteen on/off switches that decide which parts of the system monitor overlay are shown.
 * Each switch has a compile-time default, a getter, a setter and a change signal. Values start at
 * the defaults through the member initializers. loadFromSettings replaces them from a QSettings
 * reader, and appendToStream writes them to a text stream. Setters go through setValue, which
 * saves through the injected requester and signals when a value changed. SettingsStore, as a
 * friend, reaches the private block writer and assignFrom when it writes the whole file or takes
 * over values read again from disk.
 */
#pragma once

#include <QObject>

#include <functional>

class QSettings;
class QTextStream;
namespace prefstore { class IniBlockWriter; }

// Visibility switches of the system monitor overlay, section [SystemMonitor].
class SystemMonitorSettingsManager : public QObject
{
    Q_OBJECT
public:
    // Only the four process-level defaults start false: process metrics, CPU process usage, memory
    // process usage and GPU process memory. Every other switch starts true, so a fresh file shows
    // system-wide figures without per-process ones.
    static constexpr bool DefaultMonitorFrameRateVisible = true;
    static constexpr bool DefaultMonitorCpuVisible = true;
    static constexpr bool DefaultMonitorMemoryVisible = true;
    static constexpr bool DefaultMonitorGpuVisible = true;
    static constexpr bool DefaultMonitorProcessMetricsEnabled = false;
    static constexpr bool DefaultMonitorCpuSystemUsageVisible = true;
    static constexpr bool DefaultMonitorCpuFrequencyVisible = true;
    static constexpr bool DefaultMonitorCpuStaticDetailsVisible = true;
    static constexpr bool DefaultMonitorCpuProcessUsageVisible = false;
    static constexpr bool DefaultMonitorMemorySystemUsageVisible = true;
    static constexpr bool DefaultMonitorMemoryProcessUsageVisible = false;
    static constexpr bool DefaultMonitorGpuSystemUsageVisible = true;
    static constexpr bool DefaultMonitorGpuMemoryVisible = true;
    static constexpr bool DefaultMonitorGpuDedicatedSharedMemoryVisible = true;
    static constexpr bool DefaultMonitorGpuProcessMemoryVisible = false;

    // The save path arrives as a callback kept in m_saveRequester for requestSave, so the manager
    // depends on no particular store.
    explicit SystemMonitorSettingsManager(std::function<void()> saveRequester, QObject* parent = nullptr);
    // Returns the process-wide manager; by the store's contract, the first access to any manager
    // loads the settings file.
    static SystemMonitorSettingsManager* instance();

    void loadFromSettings(QSettings& settings);
    void appendToStream(QTextStream& stream) const;

    bool getMonitorFrameRateVisible() const { return m_frameRateVisible; }
    bool getMonitorCpuVisible() const { return m_cpuVisible; }
    bool getMonitorMemoryVisible() const { return m_memoryVisible; }
    bool getMonitorGpuVisible() const { return m_gpuVisible; }
    bool getMonitorProcessMetricsEnabled() const { return m_processMetricsEnabled; }
    bool getMonitorCpuSystemUsageVisible() const { return m_cpuSystemUsageVisible; }
    bool getMonitorCpuFrequencyVisible() const { return m_cpuFrequencyVisible; }
    bool getMonitorCpuStaticDetailsVisible() const { return m_cpuStaticDetailsVisible; }
    bool getMonitorCpuProcessUsageVisible() const { return m_cpuProcessUsageVisible; }
    bool getMonitorMemorySystemUsageVisible() const { return m_memorySystemUsageVisible; }
    bool getMonitorMemoryProcessUsageVisible() const { return m_memoryProcessUsageVisible; }
    bool getMonitorGpuSystemUsageVisible() const { return m_gpuSystemUsageVisible; }
    bool getMonitorGpuMemoryVisible() const { return m_gpuMemoryVisible; }
    bool getMonitorGpuDedicatedSharedMemoryVisible() const { return m_gpuDedicatedSharedMemoryVisible; }
    bool getMonitorGpuProcessMemoryVisible() const { return m_gpuProcessMemoryVisible; }

    bool getEffectiveMonitorCpuProcessUsageVisible() const;
    bool getEffectiveMonitorMemoryProcessUsageVisible() const;
    bool getEffectiveMonitorGpuProcessMemoryVisible() const;

    void setMonitorFrameRateVisible(bool value);
    void setMonitorCpuVisible(bool value);
    void setMonitorMemoryVisible(bool value);
    void setMonitorGpuVisible(bool value);
    void setMonitorProcessMetricsEnabled(bool value);
    void setMonitorCpuSystemUsageVisible(bool value);
    void setMonitorCpuFrequencyVisible(bool value);
    void setMonitorCpuStaticDetailsVisible(bool value);
    void setMonitorCpuProcessUsageVisible(bool value);
    void setMonitorMemorySystemUsageVisible(bool value);
    void setMonitorMemoryProcessUsageVisible(bool value);
    void setMonitorGpuSystemUsageVisible(bool value);
    void setMonitorGpuMemoryVisible(bool value);
    void setMonitorGpuDedicatedSharedMemoryVisible(bool value);
    void setMonitorGpuProcessMemoryVisible(bool value);

signals:
    // Each signal carries the new value. Changes saved by another process reach this manager as
    // ordinary changes, so listeners that follow these signals stay current without polling the
    // getters.
    void monitorFrameRateVisibleChanged(bool value);
    void monitorCpuVisibleChanged(bool value);
    void monitorMemoryVisibleChanged(bool value);
    void monitorGpuVisibleChanged(bool value);
    void monitorProcessMetricsEnabledChanged(bool value);
    void monitorCpuSystemUsageVisibleChanged(bool value);
    void monitorCpuFrequencyVisibleChanged(bool value);
    void monitorCpuStaticDetailsVisibleChanged(bool value);
    void monitorCpuProcessUsageVisibleChanged(bool value);
    void monitorMemorySystemUsageVisibleChanged(bool value);
    void monitorMemoryProcessUsageVisibleChanged(bool value);
    void monitorGpuSystemUsageVisibleChanged(bool value);
    void monitorGpuMemoryVisibleChanged(bool value);
    void monitorGpuDedicatedSharedMemoryVisibleChanged(bool value);
    void monitorGpuProcessMemoryVisibleChanged(bool value);

private:
    // Lets SettingsStore call writeBlock and assignFrom when it writes the whole file or takes
    // over a freshly read copy of the values.
    friend class SettingsStore;
    using Signal = void (SystemMonitorSettingsManager::*)(bool);
    // The table size of 15 equals the number of stored switches below, so adding a switch means
    // changing both.
    struct Key;
    static const Key kKeys[15];

    // Stores a value; when it changed, saves and signals.
    void setValue(bool& member, bool value, Signal signal);
    void writeBlock(prefstore::IniBlockWriter& writer) const;
    // Copies another manager's values into this one. The store uses it for values read from disk,
    // and a value that differs reaches listeners as an ordinary change signal.
    void assignFrom(const SystemMonitorSettingsManager& other);
    void requestSave();

    std::function<void()> m_saveRequester;
    bool m_applying = false;
    // Initializers take the Default constants, so a manager holds the defaults until values are
    // loaded or set.
    bool m_frameRateVisible = DefaultMonitorFrameRateVisible;
    bool m_cpuVisible = DefaultMonitorCpuVisible;
    bool m_memoryVisible = DefaultMonitorMemoryVisible;
    bool m_gpuVisible = DefaultMonitorGpuVisible;
    bool m_processMetricsEnabled = DefaultMonitorProcessMetricsEnabled;
    bool m_cpuSystemUsageVisible = DefaultMonitorCpuSystemUsageVisible;
    bool m_cpuFrequencyVisible = DefaultMonitorCpuFrequencyVisible;
    bool m_cpuStaticDetailsVisible = DefaultMonitorCpuStaticDetailsVisible;
    bool m_cpuProcessUsageVisible = DefaultMonitorCpuProcessUsageVisible;
    bool m_memorySystemUsageVisible = DefaultMonitorMemorySystemUsageVisible;
    bool m_memoryProcessUsageVisible = DefaultMonitorMemoryProcessUsageVisible;
    bool m_gpuSystemUsageVisible = DefaultMonitorGpuSystemUsageVisible;
    bool m_gpuMemoryVisible = DefaultMonitorGpuMemoryVisible;
    bool m_gpuDedicatedSharedMemoryVisible = DefaultMonitorGpuDedicatedSharedMemoryVisible;
    bool m_gpuProcessMemoryVisible = DefaultMonitorGpuProcessMemoryVisible;
};
